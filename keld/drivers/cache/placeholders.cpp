#include "keld/drivers/cache/placeholders.h"

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/filter_connection.h"

namespace {

constexpr ULONG kThreadsTag = KeldPoolTag("kdGB");

NTSTATUS RunningAnswer() {
  return KcRead(KcDriver.State) == static_cast<LONG>(KC_STATE_RUNNING) ? STATUS_SUCCESS
                                                                       : STATUS_INVALID_DEVICE_STATE;
}

}  // namespace

NTSTATUS KcQueueRequest(KeldDiskExtension*, PIRP, UCHAR) { return STATUS_INVALID_ADDRESS; }

NTSTATUS KcPurgeDevice(PDEVICE_OBJECT) { return RunningAnswer(); }

NTSTATUS KcFlushFile(PDEVICE_OBJECT, PIRP) { return RunningAnswer(); }

void KcFlushCache(KeldPageCache*) {}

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
  irp->IoStatus.Information = 0;
  return STATUS_INVALID_DEVICE_REQUEST;
}
