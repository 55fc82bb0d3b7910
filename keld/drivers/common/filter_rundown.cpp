#include "keld/drivers/common/filter_rundown.h"

#include <atomic>

namespace {

std::atomic_ref<BOOLEAN> Active(KeldFilterRundown* rundown) { return std::atomic_ref<BOOLEAN>(rundown->Active); }

}  // namespace

void KeldStartRundown(KeldFilterRundown* rundown) {
  InterlockedExchange(&rundown->ReferenceCount, 1);
  KeInitializeEvent(&rundown->Drained, SynchronizationEvent, FALSE);
  Active(rundown).store(TRUE, std::memory_order_release);
}

BOOLEAN KeldAcquireRundown(KeldFilterRundown* rundown) {
  if (!Active(rundown).load(std::memory_order_acquire)) return FALSE;
  // A count of -1 is a torn-down connection: no reference to give back.
  if (InterlockedIncrement(&rundown->ReferenceCount) == 0) return FALSE;
  if (Active(rundown).load(std::memory_order_acquire)) return TRUE;
  KeldReleaseRundown(rundown);
  return FALSE;
}

BOOLEAN KeldRundownActive(KeldFilterRundown* rundown) { return Active(rundown).load(std::memory_order_acquire); }

void KeldReleaseRundown(KeldFilterRundown* rundown) {
  if (InterlockedDecrement(&rundown->ReferenceCount) == 0) KeSetEvent(&rundown->Drained, IO_NO_INCREMENT, FALSE);
}

void KeldEndRundown(KeldFilterRundown* rundown) {
  // A connection never started, or ended already, holds no reference of its own.
  if (!Active(rundown).exchange(FALSE, std::memory_order_acq_rel)) return;
  KeldReleaseRundown(rundown);
  KeWaitForSingleObject(&rundown->Drained, Executive, KernelMode, FALSE, nullptr);
}
