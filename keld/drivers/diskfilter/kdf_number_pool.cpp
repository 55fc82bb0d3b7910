/*
 * Hands out and takes back disk numbers: a take marks the number's bit, a return only clears it,
 * and a freed number comes up again once a later refill finds it.
 */
#include "keld/drivers/diskfilter/kdf_number_pool.h"

namespace {

// Number 70 is bit 6 of word 2.
bool InUse(const KdfNumberPool* pool, ULONG number) { return (pool->Bitmap[number / 32] >> (number % 32)) & 1; }
void Mark(KdfNumberPool* pool, ULONG number) { pool->Bitmap[number / 32] |= 1u << (number % 32); }

// Pushes clear bits from the scan position on, stopping one short of where it began.
void Refill(KdfNumberPool* pool) {
  ULONG position = pool->ScanPosition;
  for (ULONG scanned = 0; scanned < KDF_DISK_NUMBERS - 1 && pool->StackTop + 1 < LONG(KDF_FREE_STACK); ++scanned) {
    if (!InUse(pool, position)) pool->Stack[++pool->StackTop] = position;
    position = (position + 1) % KDF_DISK_NUMBERS;
  }
  pool->ScanPosition = position;
}

}  // namespace

void KdfInitializeNumberPool(KdfNumberPool* pool) {
  *pool = KdfNumberPool{};
  pool->StackTop = -1;
  pool->Highest = -1;
}

BOOLEAN KdfTakeNumber(KdfNumberPool* pool, ULONG* number) {
  if (pool->Highest + 1 < LONG(KDF_DISK_NUMBERS)) {
    *number = static_cast<ULONG>(++pool->Highest);
  } else {
    // Refilled only when empty: stacked numbers still have clear bits, so an earlier scan would
    // push them twice.
    if (pool->StackTop < 0) Refill(pool);
    if (pool->StackTop < 0) return FALSE;
    *number = pool->Stack[pool->StackTop--];
  }
  Mark(pool, *number);
  return TRUE;
}

void KdfReturnNumber(KdfNumberPool* pool, ULONG number) {
  if (number < KDF_DISK_NUMBERS) pool->Bitmap[number / 32] &= ~(1u << (number % 32));
}
