/*
 * Plays the cache's side of the filter interface and records what the filters do with it.
 * ConnectDisk and ConnectFs fill a table of function pointers, send it to the filter's device and
 * keep the entry that comes back. The filter's calls then arrive at the functions here, which log
 * a line and return a configured answer. One process-wide State, guarded by its mutex, links these
 * functions to the TableCache methods. To hold a read, a test closes the gate, starts the read on
 * another thread, calls WaitReadInside, and later OpenGate.
 */
#include "keld/drivers/testing/table_cache.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace keld::testing {

namespace {

// `changed` serves two conditions, a read arriving at the gate and the gate opening, so it is
// signalled with notify_all and each waiter tests its own flag.
struct State {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::vector<PDEVICE_OBJECT> purged;
  NTSTATUS answer = STATUS_INVALID_DEVICE_STATE;
  bool gated = false;
  bool inside = false;
  KeldFilterEntry entry = nullptr;
  KeldFilterEntry fs_entry = nullptr;
  ULONG close_answer = 2;
  bool raise = false;
};

State& state() {
  static State instance;
  return instance;
}

void Record(std::string call) {
  std::lock_guard guard(state().lock);
  state().calls.push_back(std::move(call));
}

NTSTATUS Transfer(KeldDiskExtension* disk, PIRP irp, const char* what, bool may_gate) {
  // Logged before the gate, so a read that is still held already shows in Calls().
  Record(std::string(what) + " " + std::to_string(disk->DiskNumber));
  NTSTATUS answer;
  {
    std::unique_lock guard(state().lock);
    if (may_gate && state().gated) {
      state().inside = true;
      state().changed.notify_all();
      // The wait gives up the mutex, which lets the test inspect the calls, change the answer or
      // open the gate while the read is held.
      state().changed.wait(guard, [] { return !state().gated; });
      state().inside = false;
    }
    // Taken after the gate, so a SetTransferAnswer made while a read is held decides that read's
    // result.
    answer = state().answer;
  }
  // STATUS_PENDING is the one answer for which the request is completed here; with other answers
  // the IRP is left untouched. It is marked pending, and its length read, before
  // IoCompleteRequest, after which it must not be used. Parameters.Read.Length serves writes too,
  // since the Read and Write parameters share their layout. The mutex is already released, so
  // completion routines may come back into these functions.
  if (answer == STATUS_PENDING) {
    IoMarkIrpPending(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }
  return answer;
}

NTSTATUS Read(KeldDiskExtension* disk, PIRP irp) { return Transfer(disk, irp, "read", true); }
NTSTATUS Write(KeldDiskExtension* disk, PIRP irp) { return Transfer(disk, irp, "write", false); }

// Both tables use this function, for PurgeDevice and for PurgeVolume; the log line is the same and
// only Purged() tells the devices apart. It appends directly because Record would lock the same
// non-recursive mutex again.
NTSTATUS Purge(PDEVICE_OBJECT device) {
  std::lock_guard guard(state().lock);
  state().calls.push_back("purge");
  state().purged.push_back(device);
  return STATUS_SUCCESS;
}

NTSTATUS Register(KeldDiskExtension* disk) {
  Record("register " + std::to_string(disk->DiskNumber));
  return STATUS_SUCCESS;
}

NTSTATUS Unregister(KeldDiskExtension* disk) {
  Record("unregister " + std::to_string(disk->DiskNumber));
  return STATUS_SUCCESS;
}

std::string Narrow(const UNICODE_STRING& text) {
  std::string narrow;
  // Length is in bytes, so it is halved to count characters. Each one is cut to a char, which
  // keeps ASCII names intact.
  for (USHORT i = 0; i < text.Length / 2; ++i) narrow += static_cast<char>(text.Buffer[i]);
  return narrow;
}

ULONG FileOpened(PIO_STACK_LOCATION location, PDEVICE_OBJECT, PUNICODE_STRING dos_name) {
  bool raise;
  {
    std::lock_guard guard(state().lock);
    // The flag is copied so that the mutex is free before the raise and before Record, which locks
    // it again. A call that raises leaves no "opened" line.
    raise = state().raise;
  }
  if (raise) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  Record("opened " + Narrow(*dos_name) + Narrow(location->FileObject->FileName));
  return 1;
}

ULONG CloseRequest(PIO_STACK_LOCATION) {
  // Record locks and unlocks the mutex by itself, so it has to finish before the guard below takes
  // it.
  Record("close");
  std::lock_guard guard(state().lock);
  return state().close_answer;
}

ULONG CloseDone(PIO_STACK_LOCATION) {
  Record("close done");
  return 1;
}

NTSTATUS FlushFile(PDEVICE_OBJECT, PIRP) {
  Record("flush");
  return STATUS_SUCCESS;
}

ULONG RenameDone(PIRP, PUNICODE_STRING) {
  Record("rename");
  return 2;
}

// Sends an internal connection request to `device_name`; the entry it answers, or null.
NTSTATUS SendConnect(PCWSTR device_name, ULONG code, const void* table, ULONG table_size, ULONG input, ULONG output,
                     KeldFilterEntry* entry) {
  *entry = nullptr;
  UCHAR in[128] = {};
  // The whole table is copied, whatever length `input` claims, so a test can announce a short or
  // long table. The table and `input` must fit in 128 bytes, and `output` in 16.
  std::memcpy(in, table, table_size);
  UCHAR out[16] = {};
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, device_name);
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device);
  if (!NT_SUCCESS(status)) return status;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io_status{};
  // TRUE makes this an internal device control request, the kind sent from one driver to another.
  PIRP irp = IoBuildDeviceIoControlRequest(code, device, in, input, out, output, TRUE, &done, &io_status);
  status = IoCallDriver(device, irp);
  // `done`, `io_status` and both buffers are on this stack, so the function may not return while
  // the request is pending. The final status is then in `io_status`, not in IoCallDriver's result.
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = io_status.Status;
  }
  // Gives back the file object reference taken by IoGetDeviceObjectPointer, once the request is
  // over.
  ObDereferenceObject(file);
  // An entry is accepted only with STATUS_SUCCESS and exactly one pointer's worth of output;
  // otherwise the caller gets null.
  if (status == STATUS_SUCCESS && io_status.Information == sizeof(KeldFilterEntry)) {
    std::memcpy(entry, out, sizeof *entry);
  }
  return status;
}

// Both tables hand out the addresses of these two objects, so they have static storage. Reset does
// not touch them.
KeldCacheSettings settings;
KeldCacheStatistics statistics;

}  // namespace

void TableCache::Reset() {
  std::lock_guard guard(state().lock);
  state().calls.clear();
  state().purged.clear();
  // These answers repeat the initial values in State, and the two places must be kept alike.
  state().answer = STATUS_INVALID_DEVICE_STATE;
  state().gated = false;
  state().close_answer = 2;
  state().raise = false;
}

NTSTATUS TableCache::ConnectDisk(ULONG version, ULONG input, ULONG output) {
  static KeldDiskFilterTable table;
  table = KeldDiskFilterTable{};
  table.Kind = KELD_DISK_FILTER_TABLE_KIND;
  table.Version = version;
  table.Read = Read;
  table.Write = Write;
  table.PurgeDevice = Purge;
  table.RegisterDisk = Register;
  table.UnregisterDisk = Unregister;
  table.Settings = &settings;
  table.Statistics = &statistics;
  KeldFilterEntry entry;
  const NTSTATUS status =
      SendConnect(u"\\Device\\KeldDf", IOCTL_KELD_CONNECT_DISK_FILTER, &table, sizeof table, input, output, &entry);
  // The mutex is taken only after SendConnect, so entries called during the connection can lock
  // it. A failed connection stores null over an earlier entry.
  std::lock_guard guard(state().lock);
  state().entry = entry;
  return status;
}

NTSTATUS TableCache::ConnectFs(ULONG input, ULONG output) {
  static KeldFsFilterTable table;
  table = KeldFsFilterTable{};
  table.Kind = KELD_FS_FILTER_TABLE_KIND;
  table.Version = KELD_FS_FILTER_TABLE_VERSION;
  table.FileOpened = FileOpened;
  table.CloseRequest = CloseRequest;
  table.CloseDone = CloseDone;
  table.FlushFile = FlushFile;
  table.RenameDone = RenameDone;
  table.PurgeVolume = Purge;
  table.Settings = &settings;
  table.Statistics = &statistics;
  KeldFilterEntry entry;
  const NTSTATUS status =
      SendConnect(u"\\Device\\KeldFsf", IOCTL_KELD_CONNECT_FS_FILTER, &table, sizeof table, input, output, &entry);
  std::lock_guard guard(state().lock);
  state().fs_entry = entry;
  return status;
}

KeldFilterEntry TableCache::FsEntry() {
  std::lock_guard guard(state().lock);
  return state().fs_entry;
}

void TableCache::SetCloseAnswer(ULONG answer) {
  std::lock_guard guard(state().lock);
  state().close_answer = answer;
}

void TableCache::RaiseInFileOpened(bool raise) {
  std::lock_guard guard(state().lock);
  state().raise = raise;
}

KeldFilterEntry TableCache::DiskEntry() {
  std::lock_guard guard(state().lock);
  return state().entry;
}

void TableCache::SetTransferAnswer(NTSTATUS status) {
  std::lock_guard guard(state().lock);
  state().answer = status;
}

void TableCache::GateReads(bool gated) {
  std::lock_guard guard(state().lock);
  state().gated = gated;
  state().changed.notify_all();
}

void TableCache::WaitReadInside() {
  std::unique_lock guard(state().lock);
  // Returns at once if a read is already held. With the gate open no read sets `inside`, so the
  // gate must be closed before the read starts, or this blocks.
  state().changed.wait(guard, [] { return state().inside; });
}

bool TableCache::ReadInside() {
  std::lock_guard guard(state().lock);
  // A momentary answer: just after OpenGate it can still be true, until the held read wakes and
  // clears the flag.
  return state().inside;
}

void TableCache::OpenGate() { GateReads(false); }

std::vector<std::string> TableCache::Calls() {
  std::lock_guard guard(state().lock);
  return state().calls;
}

std::vector<PDEVICE_OBJECT> TableCache::Purged() {
  std::lock_guard guard(state().lock);
  return state().purged;
}

}  // namespace keld::testing
