// Pool memory.
//
// Paged and non-paged pool share one host heap (nothing is paged); a paged allocation
// at DISPATCH_LEVEL is recorded by the verifier. Each block sits at the very end of its
// host allocation, so the address sanitizer sees a write one byte past it. New blocks
// are filled with 0xA5, never zeroed. Blocks are accounted to their tag and to the
// owner that allocated them (a driver), for the leak reports; fault plans set by tests
// make chosen allocations answer null.
#pragma once

#include "platform/ksim/kernel_types.h"

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

KSIM_API PVOID ExAllocatePoolWithTag(POOL_TYPE pool_type, SIZE_T number_of_bytes, ULONG tag);
// Freeing with another tag than the block's is recorded by the verifier (the block is
// freed all the same); so is freeing what is not a live pool block (nothing is freed).
KSIM_API void ExFreePoolWithTag(PVOID block, ULONG tag);
KSIM_API void ExFreePool(PVOID block);
