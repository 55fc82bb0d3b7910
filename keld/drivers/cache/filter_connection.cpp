/*
 * Joins the cache to the disk filter and the file system filter by exchanging entry points: each
 * filter is sent a table of callbacks and answers with one function of its own. The tables must be
 * filled before the connection is made. Disk reads and writes then come in through the table, are
 * counted, given a policy and queued. Pausing, resuming and enabling go the other way, calling the
 * disk filter's function to hold requests while the caching flag changes. The entry points and the
 * cache pointer are shared through KcDriver.
 */
#include "keld/drivers/cache/filter_connection.h"

#include <cstring>

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/flush_purge.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/request_path.h"
#include "keld/drivers/cache/tracked_database.h"

KeldDiskFilterTable KcDiskFilterTable;
KeldFsFilterTable KcFsFilterTable;

namespace {

// Fills a table once its filter is disconnected. Pointers made of this byte are not null, so a
// null check will not catch a late use of the table.
constexpr UCHAR kPoison = 0xEF;
constexpr LONGLONG kMillisecond = 10000;  // in units of 100 ns
constexpr LONGLONG kInFlightPoll = 100;    // 10 µs

// A negative time is relative to now, while a positive one would be an absolute date, so units
// must be passed as a positive count. The thread sleeps, so this cannot be called at
// DISPATCH_LEVEL.
void Delay(LONGLONG units) {
  LARGE_INTEGER wait;
  wait.QuadPart = -units;
  KeDelayExecutionThread(KernelMode, FALSE, &wait);
}

bool Running() { return KcRead(KcDriver.State) == static_cast<LONG>(KC_STATE_RUNNING); }

// A request refused because the driver is not running is neither counted nor completed here. Any
// other is counted once in the totals and once as cached or uncached.
NTSTATUS KcDiskTransfer(KeldDiskExtension* disk, PIRP irp, bool write) {
  if (!Running()) return STATUS_INVALID_DEVICE_STATE;
  KcCount(write ? KcStatistics.WriteRequests : KcStatistics.ReadRequests);
  const UCHAR policy = KcLookupRequestPolicy(irp, disk);
  if (policy & KELD_POLICY_NOT_CACHED) {
    // Read.Length serves writes too, since both parameter layouts start with the length. It is
    // taken before queueing, after which the IRP may already be completed.
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    KcCount(write ? KcStatistics.UncachedWriteBytes : KcStatistics.UncachedReadBytes, length);
    // Only this one flag is passed on, so any other policy bits found by the lookup are dropped
    // for an uncached request.
    return KcQueueRequest(disk, irp, KELD_POLICY_NOT_CACHED);
  }
  KcCount(write ? KcStatistics.CachedWrites : KcStatistics.CachedReads);
  return KcQueueRequest(disk, irp, policy);
}

ULONG KcCloseDoneEntry(PIO_STACK_LOCATION location) { return KcCloseDone(location); }

// Callers must first check that DiskFilterEntry is set. The filter is told to hold before
// FilterReleased is cleared, and Release does the reverse, so the flag is already TRUE when
// requests start to flow again.
void Hold() {
  KcDriver.DiskFilterEntry(FALSE, FALSE);
  if (KcDriver.Cache) KcDriver.Cache->FilterReleased = FALSE;
}

void Release() {
  if (KcDriver.Cache) KcDriver.Cache->FilterReleased = TRUE;
  KcDriver.DiskFilterEntry(FALSE, TRUE);
}

}  // namespace

// Each table is zeroed first, so a field not assigned here is null. Disconnecting overwrites the
// tables, so this must run again before another connection.
void KcInitializeFilterTables() {
  KcDiskFilterTable = KeldDiskFilterTable{};
  KcDiskFilterTable.Kind = KELD_DISK_FILTER_TABLE_KIND;
  KcDiskFilterTable.Version = KELD_DISK_FILTER_TABLE_VERSION;
  KcDiskFilterTable.Read = KcDiskRead;
  KcDiskFilterTable.Write = KcDiskWrite;
  KcDiskFilterTable.PurgeDevice = KcPurgeDevice;
  KcDiskFilterTable.RegisterDisk = KcRegisterDisk;
  KcDiskFilterTable.UnregisterDisk = KcUnregisterDisk;
  KcDiskFilterTable.Settings = &KcSettings;
  KcDiskFilterTable.Statistics = &KcStatistics;
  KcFsFilterTable = KeldFsFilterTable{};
  KcFsFilterTable.Kind = KELD_FS_FILTER_TABLE_KIND;
  KcFsFilterTable.Version = KELD_FS_FILTER_TABLE_VERSION;
  KcFsFilterTable.FileOpened = KcFileOpened;
  KcFsFilterTable.CloseRequest = KcCloseRequest;
  KcFsFilterTable.CloseDone = KcCloseDoneEntry;
  KcFsFilterTable.FlushFile = KcFlushFile;
  KcFsFilterTable.RenameDone = KcRenameDone;
  KcFsFilterTable.PurgeVolume = KcPurgeDevice;
  KcFsFilterTable.Settings = &KcSettings;
  KcFsFilterTable.Statistics = &KcStatistics;
}

NTSTATUS KcSendInternalControl(PCWSTR device_name, ULONG code, PVOID input, ULONG input_length, PVOID output,
                               ULONG output_length) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, device_name);
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  // The reference taken is on the file object, which keeps the device usable. Each return after
  // this point must drop it.
  NTSTATUS status = IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device);
  if (!NT_SUCCESS(status)) return status;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io_status{};
  // TRUE makes this an internal device control request. The I/O manager frees the IRP on
  // completion, so it is not touched after the call.
  PIRP irp = IoBuildDeviceIoControlRequest(code, device, input, input_length, output, output_length, TRUE, &done,
                                           &io_status);
  if (!irp) {
    ObDereferenceObject(file);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  status = IoCallDriver(device, irp);
  if (status == STATUS_PENDING) {
    // The event and status block live on this stack, so the function may not return while the
    // request is pending. Waiting in kernel mode also keeps the stack from being paged out.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = io_status.Status;  // the final answer, not the pending one
  }
  ObDereferenceObject(file);
  // Success is returned only when exactly output_length bytes came back, so a caller never takes a
  // partly written entry point for a good one.
  if (io_status.Information != output_length) return STATUS_INVALID_BUFFER_SIZE;
  return status;
}

// The result is the file system filter's alone. A failed disk connection shows only in
// DiskFilterConnected staying unset, and does not stop the second attempt.
NTSTATUS KcConnectFilters() {
  KeldFilterEntry entry = nullptr;
  if (KcSendInternalControl(u"\\Device\\KeldDf", IOCTL_KELD_CONNECT_DISK_FILTER, &KcDiskFilterTable,
                            sizeof KcDiskFilterTable, &entry, sizeof entry) == STATUS_SUCCESS) {
    KcDriver.DiskFilterEntry = entry;
    KcDriver.DiskFilterConnected = TRUE;
  }
  entry = nullptr;
  const NTSTATUS status = KcSendInternalControl(u"\\Device\\KeldFsf", IOCTL_KELD_CONNECT_FS_FILTER, &KcFsFilterTable,
                                                sizeof KcFsFilterTable, &entry, sizeof entry);
  if (status == STATUS_SUCCESS) {
    KcDriver.FsFilterEntry = entry;
    KcDriver.FsFilterConnected = TRUE;
  }
  return status;
}

// Each filter is told to let go before its table is overwritten. The null entry makes a second
// call harmless, and since the Connected flags stay set, other code must test the entry as well.
void KcDisconnectFilters() {
  if (KcDriver.DiskFilterEntry) {
    KcDriver.DiskFilterEntry(TRUE, FALSE);
    KcDriver.DiskFilterEntry = nullptr;
    std::memset(&KcDiskFilterTable, kPoison, sizeof KcDiskFilterTable);
  }
  if (KcDriver.FsFilterEntry) {
    KcDriver.FsFilterEntry(TRUE, FALSE);
    KcDriver.FsFilterEntry = nullptr;
    std::memset(&KcFsFilterTable, kPoison, sizeof KcFsFilterTable);
  }
}

NTSTATUS KcDiskRead(KeldDiskExtension* disk, PIRP irp) { return KcDiskTransfer(disk, irp, false); }
NTSTATUS KcDiskWrite(KeldDiskExtension* disk, PIRP irp) { return KcDiskTransfer(disk, irp, true); }

// Stores the pointer itself, so the extension must outlive its slot. A disk number past the table
// is not recorded but still gets success.
NTSTATUS KcRegisterDisk(KeldDiskExtension* disk) {
  if (KcDriver.DiskTable && disk->DiskNumber < KC_DISK_TABLE_SLOTS) KcDriver.DiskTable[disk->DiskNumber] = disk;
  return STATUS_SUCCESS;
}

NTSTATUS KcUnregisterDisk(KeldDiskExtension* disk) {
  if (KcDriver.DiskTable && disk->DiskNumber < KC_DISK_TABLE_SLOTS) KcDriver.DiskTable[disk->DiskNumber] = nullptr;
  return STATUS_SUCCESS;
}

// Returns the earlier caching state for KcResumeCaching to restore: if caching was already off, it
// stays off. Without a cache the answer is FALSE, but the filter may still be held, so the resume
// is needed then too.
BOOLEAN KcPauseCaching() {
  if (KcDriver.DiskFilterConnected && KcDriver.DiskFilterEntry) Hold();
  Delay(50 * kMillisecond);
  if (!KcDriver.Cache) return FALSE;
  const BOOLEAN enabled = KcDriver.Cache->CachingEnabled;
  KcDriver.Cache->CachingEnabled = FALSE;
  return enabled;
}

// The flag is restored before the release, so the first requests let through already see it.
void KcResumeCaching(BOOLEAN enabled) {
  if (KcDriver.Cache) KcDriver.Cache->CachingEnabled = enabled;
  if (KcDriver.DiskFilterConnected && KcDriver.DiskFilterEntry) Release();
}

void KcEnableCaching() {
  Delay(500 * kMillisecond);
  const bool connected = KcDriver.DiskFilterConnected && KcDriver.DiskFilterEntry;
  if (connected) Hold();
  if (KcDriver.Cache) {
    while (KcRead(KcDriver.Cache->OutstandingRequests) > 0) Delay(kInFlightPoll);
    // Reached only once no request is outstanding, so none spans the change. The wait has no time
    // limit and relies on the hold to stop new requests from keeping the count up.
    KcDriver.Cache->CachingEnabled = TRUE;
  }
  if (connected) Release();
}
