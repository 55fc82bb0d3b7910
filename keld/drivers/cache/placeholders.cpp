#include "keld/drivers/cache/placeholders.h"

#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/common/keld_tables.h"

namespace {

constexpr ULONG kTrackedFilesTag = KeldPoolTag("kdFT");
constexpr ULONG kThreadsTag = KeldPoolTag("kdGB");

template <class Record>
Record* Allocate(ULONG tag, const char* what) {
  auto* record = static_cast<Record*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Record), tag));
  if (!record) {
    if (what) KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, what, sizeof(Record));
    return nullptr;
  }
  *record = Record{};
  return record;
}

}  // namespace

NTSTATUS KcCreateTrackedFileDatabase(PCWSTR, KcTrackedFileDatabase** database) {
  *database = Allocate<KcTrackedFileDatabase>(kTrackedFilesTag, "TfGlobals");
  return *database ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

void KcTearDownTrackedFileDatabase(KcTrackedFileDatabase* database) { ExFreePoolWithTag(database, kTrackedFilesTag); }

void KcFlushCache(KeldPageCache*) {}

KcBackgroundThreads* KcCreateBackgroundThreads() { return Allocate<KcBackgroundThreads>(kThreadsTag, "Background"); }

void KcStopBackgroundThreads(KcBackgroundThreads* threads) { ExFreePoolWithTag(threads, kThreadsTag); }

NTSTATUS KcConnectFilters() { return STATUS_OBJECT_NAME_NOT_FOUND; }

void KcDisconnectFilters() {}

BOOLEAN KcPauseCaching() { return FALSE; }

NTSTATUS KcHandleControl(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Information = 0;
  return STATUS_INVALID_DEVICE_REQUEST;
}
