// The disk numbers KeldDf gives its disks (the slots of the cache's disk table): first in
// sequence, then, once all have been issued, from a stack of free numbers refilled by a
// circular scan of the in-use bitmap. The caller holds the pool's fast mutex.
#pragma once

#include "platform/ksim/kernel.h"

constexpr ULONG KDF_DISK_NUMBERS = 4096;
constexpr ULONG KDF_FREE_STACK = 128;

struct KdfNumberPool {
  LONG StackTop;  // -1 when empty
  ULONG Stack[KDF_FREE_STACK];
  ULONG ScanPosition;
  LONG Highest;  // the highest number issued, -1 before the first
  ULONG Bitmap[KDF_DISK_NUMBERS / 32];
};

void KdfInitializeNumberPool(KdfNumberPool* pool);
// FALSE when every number is in use.
BOOLEAN KdfTakeNumber(KdfNumberPool* pool, ULONG* number);
void KdfReturnNumber(KdfNumberPool* pool, ULONG number);
