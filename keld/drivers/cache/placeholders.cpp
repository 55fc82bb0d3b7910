/*
 * Switches caching on and then allocates a zeroed bookkeeping block, without starting a thread,
 * and turns down control requests.
 */
#include "keld/drivers/cache/placeholders.h"

#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/filter_connection.h"

namespace {

constexpr ULONG kThreadsTag = KeldPoolTag("kdGB");

}  // namespace

KcBackgroundThreads* KcCreateBackgroundThreads() {
  KcEnableCaching();
  auto* threads =
      static_cast<KcBackgroundThreads*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcBackgroundThreads), kThreadsTag));
  if (!threads) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "Background", sizeof(KcBackgroundThreads));
    return nullptr;
  }
  *threads = KcBackgroundThreads{};
  return threads;
}

void KcStopBackgroundThreads(KcBackgroundThreads* threads) { ExFreePoolWithTag(threads, kThreadsTag); }

NTSTATUS KcHandleControl(PDEVICE_OBJECT, PIRP irp) {
  // The IRP is not completed here: the status travels only as the return value, so the dispatching
  // caller has to complete it.
  irp->IoStatus.Information = 0;
  return STATUS_INVALID_DEVICE_REQUEST;
}
