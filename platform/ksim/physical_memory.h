// Simulated physical memory and the mapping windows that reach it.
//
// RAM is the machine's ranges (its profile); frame n is the page at n * 4096. Pages are
// allocated into MDLs of real frames and read zero when first handed out. Nothing maps
// RAM as a whole: a driver reaches a frame through a window, a page of its own address
// space bound to one virtual processor, which it remaps at DISPATCH_LEVEL on that
// processor. In the checked mode a processor's windows become inaccessible when it
// leaves DISPATCH, so an address kept past its mapping section faults at once.
#pragma once

#include "platform/ksim/kernel_types.h"
#include "platform/ksim/mdl.h"

struct PHYSICAL_MEMORY_RANGE {
  PHYSICAL_ADDRESS BaseAddress;
  LARGE_INTEGER NumberOfBytes;
};
using PPHYSICAL_MEMORY_RANGE = PHYSICAL_MEMORY_RANGE*;

// The machine's RAM ranges, ending with an entry of zeros, in non-paged pool that the
// caller frees with ExFreePool.
KSIM_API PPHYSICAL_MEMORY_RANGE MmGetPhysicalMemoryRanges();
// Free frames within [low, high] for up to `total_bytes` (rounded up to pages): an MDL
// of as many frames as were free there, possibly fewer than asked, or null when none
// were (or when low is above high, or total_bytes is 0). `skip_bytes` is not used: any
// free frame in the bounds serves. Free with MmFreePagesFromMdl, then ExFreePool.
KSIM_API PMDL MmAllocatePagesForMdl(PHYSICAL_ADDRESS low_address, PHYSICAL_ADDRESS high_address,
                                    PHYSICAL_ADDRESS skip_bytes, SIZE_T total_bytes);
KSIM_API void MmFreePagesFromMdl(PMDL mdl);

struct KSIM_WINDOW;
using PKSIM_WINDOW = KSIM_WINDOW*;

// A window of virtual processor `processor` (null for a processor that does not exist).
KSIM_API PKSIM_WINDOW KsimWindowCreate(ULONG processor);
// Binds the window to `frame` and answers the page address to use until the caller
// leaves DISPATCH_LEVEL. The caller must hold the window's processor at DISPATCH; a
// call below DISPATCH, on another processor's window or for a frame outside RAM is
// recorded by the verifier and answers null.
KSIM_API PVOID KsimWindowRemap(PKSIM_WINDOW window, PFN_NUMBER frame);
KSIM_API void KsimWindowDestroy(PKSIM_WINDOW window);
