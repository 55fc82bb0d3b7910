/*
 * Probes a local lock once to choose the mode, then serves each acquisition by a single atomic
 * attempt or by the kernel's waiting acquire, leaving the old IRQL in the record.
 */
#include "keld/drivers/cache/spin_lock_mode.h"

#include <atomic>

#include "keld/drivers/cache/driver_entry.h"

namespace {

constexpr KSPIN_LOCK kHeldBit = 1;

BOOLEAN KcTryAcquireSpinLock(KcLockRecord* record) {
  std::atomic_ref<KSPIN_LOCK> word(record->Lock);
  // Turns a busy lock away before the IRQL is touched; the fetch_or below settles a race between
  // two callers.
  if (word.load(std::memory_order_relaxed) & kHeldBit) return FALSE;
  const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  if (word.fetch_or(kHeldBit, std::memory_order_acquire) & kHeldBit) {
    KeLowerIrql(old_irql);
    return FALSE;
  }
  record->OldIrql = old_irql;
  return TRUE;
}

}  // namespace

void KcDetectSpinLockMode() {
  KSPIN_LOCK probe = 0;
  const KIRQL old_irql = KfAcquireSpinLock(&probe);
  const bool multiprocessor = std::atomic_ref<KSPIN_LOCK>(probe).load(std::memory_order_relaxed) != 0;
  KcDriver.TryLockMode = (multiprocessor || KsimIsDebugBuild()) ? TRUE : FALSE;
  KfReleaseSpinLock(&probe, old_irql);
}

BOOLEAN KcAcquireSpinLockChecked(KcLockRecord* record) {
  if (KcDriver.TryLockMode) return KcTryAcquireSpinLock(record);
  record->OldIrql = KfAcquireSpinLock(&record->Lock);
  return TRUE;
}
