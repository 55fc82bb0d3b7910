/*
 * Simulates a small file system inside the kernel simulator: a recognizer and a control device
 * answer mount requests, and a mount builds a volume over the storage device. Requests arrive at
 * one dispatch routine, which tells the devices apart by their extension. Reads and writes are
 * translated through the file's extent list and forwarded to the storage, whole or in parts; the
 * other requests mostly work on tables in memory under the volume's lock. The layout is saved as a
 * serialized image that the simulator keeps. A cluster move waits for the file's running transfers
 * and parks newer ones until its map is in place.
 */
#include "platform/ksim/sim/sim_fs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/built_request.h"
#include "platform/ksim/kernel.h"

namespace ksim {

namespace {

constexpr ULONG kMoveTag = 0x764D7346;  // "FsMv"
constexpr uint64_t kSector = 512;
constexpr ULONG FILE_OPENED = 1;
constexpr ULONG FILE_CREATED = 2;

// Volumes and the control device belong to the same driver and share a dispatch entry, so the
// device itself has to say what it is.
enum class Kind { kControl, kRecognizer, kVolume };

struct FsExtension {
  Kind kind;
  // Null on control and recognizer devices; on a volume device it points to an object that the
  // simulator owns.
  SimFsVolume* volume;
  // True while the device is registered as a file system, so that unloading does not unregister a
  // recognizer that has already withdrawn itself.
  bool registered;
};

// A transfer that arrived while the file's clusters were moving: sent once they have.
struct Deferred {
  PIRP irp;
  // Picked up when the request first arrived. It is kept here because sending the transfer again
  // does not pass through Dispatch, where answers are taken.
  std::optional<NTSTATUS> answer;
};

// One file, folder or the volume itself, shared by its opens through FsContext. The tables hold it
// by pointer, so its address stays the same when entries are added or the file is renamed.
struct Fcb {
  uint64_t id = 0;
  std::u16string name;  // volume-relative, as created or renamed
  // In bytes, and not necessarily a multiple of the sector: Load takes it from the image as it
  // stands, and Transfer copes with a last sector that is partly used.
  uint64_t size = 0;
  // In file order: a cluster's position in the file follows from the counts of the extents before
  // it.
  std::vector<SimFsExtent> extents;
  SECTION_OBJECT_POINTERS sections{};
  // Open file objects, streams included. Rename refuses to replace a file while this is above
  // zero, since those objects still point at the Fcb.
  int opens = 0;
  bool volume = false;
  bool directory = false;
  // The transfers on their way to the disk, and a cluster move, which waits for them to
  // end and holds back new ones until its map is in place (a write landing on the old
  // clusters after they were copied would be lost). Changed under the volume's lock; a
  // transfer's end reads them without it.
  std::atomic<int> transfers{0};
  std::atomic<bool> in_move{false};
  PKEVENT drained = nullptr;       // guarded by the volume's lock: the move waiting for `transfers` to reach 0
  std::vector<Deferred> deferred;  // guarded by the volume's lock
};

// State of one open, kept in FsContext2. Stream file objects have none, so readers must accept
// null.
struct Ccb {
  bool write_through = false;
};

// A run of a transfer on the disk: where, how long, and where in the caller's buffer.
struct Run {
  uint64_t disk_offset;
  ULONG length;
  ULONG buffer_offset;
};

// A transfer's answer when it is not the plain one (all of the caller's length, the
// disk's status): a read cut at the end of file, or a test's answer.
struct TransferContext {
  ULONG_PTR information;
  std::optional<NTSTATUS> answer;
};

// The parts of a transfer over several extents: the last one to end ends the transfer.
struct PartsContext {
  // Carried here because a part has no stack location for the volume, so its completion routine
  // cannot find the volume from a device.
  SimFsVolume::Impl* volume;
  Fcb* fcb;
  PIRP master;
  std::atomic<LONG> left;
};

FsExtension* ExtensionOf(PDEVICE_OBJECT device) { return static_cast<FsExtension*>(device->DeviceExtension); }

std::u16string_view NameOf(PFILE_OBJECT file) {
  if (!file || !file->FileName.Buffer) return {};
  return {file->FileName.Buffer, file->FileName.Length / sizeof(WCHAR)};
}

// Returns the status from its own parameter, because the IRP may be gone once IoCompleteRequest
// returns. Callers must not touch the IRP afterwards either.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

}  // namespace

struct SimFsVolume::Impl {
  PDEVICE_OBJECT device = nullptr;
  PDEVICE_OBJECT storage = nullptr;
  ULONG disk_number = 0;
  SimDisk* disk = nullptr;

  // Not recursive: methods whose names end in Locked expect it held, while Transfer, TakeAnswer
  // and EndMove take it themselves and must be called without it.
  mutable std::mutex lock;
  uint32_t cluster_size = 4096;
  uint64_t cluster_count = 0;
  // One flag for each cluster. A set flag can also be a move's reservation, which no extent list
  // shows until the copy has succeeded.
  std::vector<bool> used;                                  // guarded by lock
  std::map<std::u16string, std::unique_ptr<Fcb>> files;    // guarded by lock: by folded name
  // Not part of the saved image, so a folder with no file beneath it lasts as long as the mounted
  // volume.
  std::map<std::u16string, std::unique_ptr<Fcb>> folders;  // guarded by lock: opened or made folders
  // Stands behind opens with an empty name. Its volume flag makes Transfer and Rename refuse it
  // and MoveFile require it.
  Fcb volume_fcb;
  uint64_t next_id = 1;                     // guarded by lock
  // Close uses this to ignore file objects it does not know, and MoveFile to check a handle value.
  std::set<PFILE_OBJECT> opens;             // guarded by lock
  std::map<UCHAR, NTSTATUS> answers;        // guarded by lock
  std::atomic<bool> answering{false};       // answers is not empty: read without the lock
  bool pend_creates = false;                // guarded by lock
  // One cluster move at a time: a kernel mutex, since a move waits for the disk while it
  // holds it, and a thread blocked outside the kernel's waits would stop the clock.
  KMUTEX moving;

  Impl() { KeInitializeMutex(&moving, 0); }

  NTSTATUS Load(const SimFsImage& image);
  SimFsImage ImageLocked() const;
  void SaveLocked() { Kernel().sim.SetFsImage(disk_number, ImageLocked().Serialize()); }
  bool IsFolderLocked(const std::u16string& folded) const;
  NTSTATUS AllocateLocked(Fcb& fcb, uint64_t clusters);
  std::vector<Run> MapLocked(const Fcb& fcb, uint64_t offset, ULONG length) const;
  std::optional<NTSTATUS> TakeAnswer(UCHAR major);

  NTSTATUS Dispatch(PIRP irp);
  NTSTATUS Create(PIRP irp);
  NTSTATUS Close(PIRP irp);
  NTSTATUS Transfer(PIRP irp, std::optional<NTSTATUS> answer);
  NTSTATUS TransferInParts(PIRP irp, Fcb& fcb, const std::vector<Run>& runs, bool write_through,
                           ULONG_PTR information, std::optional<NTSTATUS> answer);
  NTSTATUS Flush();
  NTSTATUS QueryName(PIRP irp, ULONG_PTR& information);
  NTSTATUS Rename(PIRP irp);
  NTSTATUS MoveFile(PIRP irp);
  // Copies the clusters through the storage top, then changes the map.
  NTSTATUS MoveClusters(Fcb& fcb, const std::vector<Run>& from, int64_t vcn, int64_t lcn, uint32_t count);
  NTSTATUS DiskTransfer(UCHAR major, uint64_t offset, void* buffer, ULONG length);
  // A transfer of `fcb` counted in Transfer has completed.
  void TransferEnded(Fcb& fcb);
  // Ends the file's move and sends the transfers it held back.
  void EndMove(Fcb& fcb);
};

namespace {

// Set when the driver loads; Mount creates volume devices under it, and Of compares against it.
PDRIVER_OBJECT fs_driver;
PDRIVER_OBJECT recognizer_driver;

// Callers test the result for null, apart from TransferDone, whose request Transfer has already
// checked.
Fcb* FcbOf(PFILE_OBJECT file) { return file ? static_cast<Fcb*>(file->FsContext) : nullptr; }

// The extension is filled in before the device is registered, since a mount request can reach it
// from then on and dispatch reads its kind.
NTSTATUS CreateControl(PDRIVER_OBJECT driver, PCWSTR name, Kind kind) {
  UNICODE_STRING text;
  RtlInitUnicodeString(&text, name);
  PDEVICE_OBJECT device;
  const NTSTATUS status =
      IoCreateDevice(driver, sizeof(FsExtension), &text, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  *ExtensionOf(device) = {kind, nullptr, true};
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  IoRegisterFileSystem(device);
  return STATUS_SUCCESS;
}

// Builds the volume for one disk and ties it to the VPB. The steps that can fail come before the
// VPB is touched, so a refused mount leaves it as it was, and the unique_ptr frees the half-built
// volume.
NTSTATUS Mount(PIRP irp) {
  KernelContext& kernel = Kernel();
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  PVPB vpb = location->Parameters.MountVolume.Vpb;
  // The storage top as the kernel named it in this location: a filter above may have
  // rewritten its own copy, never this one.
  PDEVICE_OBJECT storage = location->Parameters.MountVolume.DeviceObject;
  if (!vpb || !storage) return Complete(irp, STATUS_INVALID_PARAMETER);
  SimDisk* disk = nullptr;
  for (SimDisk* candidate : kernel.sim.Disks()) {
    // Matched on the physical device behind the VPB, not on the storage top, which may be a
    // filter's device.
    if (candidate->pdo() == vpb->RealDevice) disk = candidate;
  }
  if (!disk) return Complete(irp, STATUS_UNRECOGNIZED_VOLUME);
  auto impl = std::make_unique<SimFsVolume::Impl>();
  impl->storage = storage;
  impl->disk = disk;
  impl->disk_number = disk->number();
  SimFsImage image;
  const std::vector<uint8_t> bytes = kernel.sim.FsImage(disk->number());
  // No saved image is taken as an unformatted disk, which becomes an empty volume of as many whole
  // clusters as fit: with 4096-byte clusters, 10,000 bytes would give 2.
  if (bytes.empty()) {
    image.cluster_count = disk->options().bytes / image.cluster_size;
  } else if (!NT_SUCCESS(SimFsImage::Parse(bytes, image)) ||
             image.cluster_count > disk->options().bytes / image.cluster_size) {
    // Also reached when the image describes more clusters than the disk holds, since its extents
    // could then point past the end.
    return Complete(irp, STATUS_UNRECOGNIZED_VOLUME);
  }
  if (!NT_SUCCESS(impl->Load(image))) return Complete(irp, STATUS_UNRECOGNIZED_VOLUME);
  PDEVICE_OBJECT volume;
  const NTSTATUS status =
      IoCreateDevice(fs_driver, sizeof(FsExtension), nullptr, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &volume);
  if (!NT_SUCCESS(status)) return Complete(irp, status);
  impl->device = volume;
  {
    std::lock_guard guard(impl->lock);
    if (bytes.empty()) impl->SaveLocked();  // formatted: the empty volume's image
  }
  // The simulator owns the volume from here on. The device extension keeps a plain pointer, so the
  // device must go before the volume does, the order UnloadDevices follows.
  SimFsVolume& owned = kernel.sim.AddVolume(std::make_unique<SimFsVolume>(std::move(impl)));
  *ExtensionOf(volume) = {Kind::kVolume, &owned, false};
  // One more than the storage needs: Transfer passes the same IRP down and keeps its own stack
  // location for TransferDone.
  volume->StackSize = static_cast<CCHAR>(storage->StackSize + 1);
  // Asks the I/O manager for MDLs on reads and writes, which TransferInParts cuts into partial
  // ones.
  volume->Flags |= DO_DIRECT_IO;
  volume->Vpb = vpb;
  // A device created outside the driver's entry routine has to clear this itself; the I/O manager
  // does it just for those made during entry.
  volume->Flags &= ~DO_DEVICE_INITIALIZING;
  vpb->DeviceObject = volume;
  return Complete(irp, STATUS_SUCCESS);
}

// Serves the two registered devices. The recognizer answers a mount with
// STATUS_FS_DRIVER_REQUIRED, which in the Windows protocol brings back a load request; there it
// loads the real driver, whose control device can then take the mount.
NTSTATUS ControlDispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  FsExtension* extension = ExtensionOf(device);
  switch (location->MajorFunction) {
    case IRP_MJ_CREATE:
    case IRP_MJ_CLEANUP:
    case IRP_MJ_CLOSE: return Complete(irp, STATUS_SUCCESS);
    case IRP_MJ_FILE_SYSTEM_CONTROL: break;
    default: return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
  if (extension->kind == Kind::kRecognizer) {
    if (location->MinorFunction == IRP_MN_MOUNT_VOLUME) return Complete(irp, STATUS_FS_DRIVER_REQUIRED);
    if (location->MinorFunction == IRP_MN_LOAD_FILE_SYSTEM) {
      KernelContext& kernel = Kernel();
      NTSTATUS status = STATUS_SUCCESS;
      if (!kernel.loader.Find(u"SimFs")) status = kernel.loader.Load(SimFsDriver(), nullptr);
      // If loading failed, the recognizer stays registered, so a later mount can try again.
      if (NT_SUCCESS(status) && extension->registered) {
        IoUnregisterFileSystem(device);
        extension->registered = false;
      }
      return Complete(irp, status);
    }
  }
  if (extension->kind == Kind::kControl && location->MinorFunction == IRP_MN_MOUNT_VOLUME) return Mount(irp);
  return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS FsDispatch(PDEVICE_OBJECT device, PIRP irp) {
  FsExtension* extension = ExtensionOf(device);
  if (extension->kind != Kind::kVolume) return ControlDispatch(device, irp);
  return extension->volume->impl().Dispatch(irp);
}

// Relies on IoDeleteDevice taking the device off the driver's list, which is what ends the loop.
void UnloadDevices(PDRIVER_OBJECT driver) {
  while (PDEVICE_OBJECT device = driver->DeviceObject) {
    FsExtension* extension = ExtensionOf(device);
    if (extension->registered) IoUnregisterFileSystem(device);
    // Read before the device is deleted, since the extension goes with it.
    SimFsVolume* volume = extension->kind == Kind::kVolume ? extension->volume : nullptr;
    IoDeleteDevice(device);
    if (volume) Kernel().sim.DropVolume(volume);
  }
}

NTSTATUS SimFsEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  fs_driver = driver;
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = FsDispatch;
  driver->DriverUnload = UnloadDevices;
  return CreateControl(driver, u"\\Device\\SimFs", Kind::kControl);
}

NTSTATUS RecognizerEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  recognizer_driver = driver;
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = FsDispatch;
  driver->DriverUnload = UnloadDevices;
  return CreateControl(driver, u"\\Device\\SimFsRecognizer", Kind::kRecognizer);
}

// Runs with the volume's location current: its device and file name the transfer.
NTSTATUS TransferDone(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  auto* done = static_cast<TransferContext*>(context);
  if (NT_SUCCESS(irp->IoStatus.Status)) {
    irp->IoStatus.Information = done ? done->information : location->Parameters.Read.Length;
    if (done && done->answer) irp->IoStatus.Status = *done->answer;
  }
  ExtensionOf(device)->volume->impl().TransferEnded(*FcbOf(location->FileObject));
  delete done;
  // A completion routine that lets completion go on must pass the pending mark up by hand, or the
  // level above would not learn that the IRP was pended.
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  return STATUS_CONTINUE_COMPLETION;
}

// Parts can end on different threads and in any order, so a failure goes into the master with
// atomic stores; if several fail, the last one stored is reported. No part writes success, so the
// status that TransferInParts set beforehand survives when they all succeed.
NTSTATUS PartDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* parts = static_cast<PartsContext*>(context);
  PIRP master = parts->master;
  const NTSTATUS status = irp->IoStatus.Status;
  if (!NT_SUCCESS(status)) {
    __atomic_store_n(&master->IoStatus.Status, status, __ATOMIC_RELAXED);
    __atomic_store_n(&master->IoStatus.Information, ULONG_PTR{0}, __ATOMIC_RELAXED);
  }
  if (PMDL mdl = irp->MdlAddress) {
    // Cleared first so that the completion still to run finds no pointer to the freed MDL.
    irp->MdlAddress = nullptr;
    IoFreeMdl(mdl);
  }
  // Before the master completes: that follows the last part's completion.
  if (parts->left.fetch_sub(1) == 1) {
    parts->volume->TransferEnded(*parts->fcb);
    delete parts;
  }
  // The part's completion goes on, and the I/O manager counts it off against the master's
  // IrpCount, completing the master with the last one.
  return STATUS_CONTINUE_COMPLETION;
}

// Completes a create at DISPATCH_LEVEL in a thread of its own, as a driver's DPC would.
void CompleteLater(PIRP irp) {
  KernelContext& kernel = Kernel();
  KsimThread* thread = kernel.threads.Create("SimFs completion", &kernel.system_process, true);
  thread->creator = 0;
  thread->pool_owner = 0;
  kernel.threads.StartSystemThread(thread, [irp] {
    // Raised so that completion routines above run under the limits of DISPATCH_LEVEL, such as no
    // blocking waits.
    const KIRQL old = KeRaiseIrqlToDpcLevel();
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeLowerIrql(old);
  });
}

}  // namespace

// Fills the tables from an image. The extents must lie within cluster_count, as they index `used`
// directly.
NTSTATUS SimFsVolume::Impl::Load(const SimFsImage& image) {
  std::lock_guard guard(lock);
  cluster_size = image.cluster_size;
  cluster_count = image.cluster_count;
  used.assign(cluster_count, false);
  volume_fcb.volume = true;
  for (const SimFsFile& file : image.files) {
    auto fcb = std::make_unique<Fcb>();
    fcb->id = file.id;
    fcb->name = file.name;
    fcb->size = file.size;
    fcb->extents = file.extents;
    for (const SimFsExtent& extent : file.extents) {
      for (uint64_t c = 0; c < extent.count; ++c) used[extent.lcn + c] = true;
    }
    // Keeps next_id above the ids in use: after files 3 and 7 it is 8.
    next_id = std::max(next_id, file.id + 1);
    files[FoldedName(file.name)] = std::move(fcb);
  }
  return STATUS_SUCCESS;
}

SimFsImage SimFsVolume::Impl::ImageLocked() const {
  SimFsImage image;
  image.cluster_size = cluster_size;
  image.cluster_count = cluster_count;
  for (const auto& [folded, fcb] : files) image.files.push_back({fcb->id, fcb->name, fcb->size, fcb->extents});
  // The table yields files by folded name; sorting by id makes the image's order independent of
  // renames.
  std::sort(image.files.begin(), image.files.end(), [](const SimFsFile& a, const SimFsFile& b) { return a.id < b.id; });
  return image;
}

// A folder exists if it has an entry of its own or if some file lies beneath it. The table is
// sorted, so the first key not below the prefix settles it: for \A the prefix is \A\, which \A\B
// starts with and \AB does not.
bool SimFsVolume::Impl::IsFolderLocked(const std::u16string& folded) const {
  if (folded == u"\\" || folders.count(folded)) return true;
  const std::u16string prefix = folded + u"\\";
  auto it = files.lower_bound(prefix);
  return it != files.end() && it->first.starts_with(prefix);
}

// Grows the file to at least `clusters` clusters and leaves a larger one alone. Free space is
// counted up front, so a full disk is reported before anything has changed, and the passes below
// are sure to find what they need. Saving the image is left to the caller.
NTSTATUS SimFsVolume::Impl::AllocateLocked(Fcb& fcb, uint64_t clusters) {
  uint64_t have = 0;
  for (const SimFsExtent& extent : fcb.extents) have += extent.count;
  if (clusters <= have) return STATUS_SUCCESS;
  uint64_t need = clusters - have;
  if (static_cast<uint64_t>(std::count(used.begin(), used.end(), false)) < need) return STATUS_DISK_FULL;
  // Joins the clusters to the last extent when they follow it on the disk, so a file that grows in
  // place gains no extent.
  auto take = [&](uint64_t lcn, uint64_t count) {
    for (uint64_t c = 0; c < count; ++c) used[lcn + c] = true;
    if (!fcb.extents.empty() && fcb.extents.back().lcn + fcb.extents.back().count == lcn) {
      fcb.extents.back().count += count;
    } else {
      fcb.extents.push_back({lcn, count});
    }
    need -= count;
  };
  // Growing in place first, then the first free run long enough, then any free runs.
  if (!fcb.extents.empty()) {
    uint64_t end = fcb.extents.back().lcn + fcb.extents.back().count;
    uint64_t count = 0;
    while (count < need && end + count < cluster_count && !used[end + count]) ++count;
    if (count) take(end, count);
  }
  // The first pass takes a run that covers the whole need; if there is none, the second takes the
  // free runs as it meets them. With 3 clusters needed and free runs of 2 and 4, the first pass
  // skips the 2 and takes 3 of the 4. With runs of 2 and 1, it takes nothing and the second pass
  // takes both.
  for (bool any = false; need > 0; any = true) {
    for (uint64_t lcn = 0; lcn < cluster_count && need > 0;) {
      if (used[lcn]) {
        ++lcn;
        continue;
      }
      uint64_t count = 0;
      while (lcn + count < cluster_count && !used[lcn + count] && count < need) ++count;
      if (any || count == need) take(lcn, count);
      lcn += count;
    }
  }
  return STATUS_SUCCESS;
}

// Translates a byte range of the file into disk runs. With 4096-byte clusters and extents of 2
// clusters at 10 and 4 at 30, offset 4096 and length 8192 give 4096 bytes at 45056 for buffer
// offset 0, then 4096 bytes at 122880 for buffer offset 4096. Bytes past the last extent get no
// run.
std::vector<Run> SimFsVolume::Impl::MapLocked(const Fcb& fcb, uint64_t offset, ULONG length) const {
  std::vector<Run> runs;
  uint64_t file_position = 0;  // bytes of the file before the extent
  ULONG done = 0;
  for (const SimFsExtent& extent : fcb.extents) {
    const uint64_t extent_bytes = extent.count * cluster_size;
    const uint64_t at = offset + done;
    if (done < length && at < file_position + extent_bytes) {
      const uint64_t within = at - file_position;
      const auto part = static_cast<ULONG>(std::min<uint64_t>(length - done, extent_bytes - within));
      const uint64_t disk_offset = extent.lcn * cluster_size + within;
      if (!runs.empty() && runs.back().disk_offset + runs.back().length == disk_offset) {
        runs.back().length += part;
      } else {
        runs.push_back({disk_offset, part, done});
      }
      done += part;
    }
    file_position += extent_bytes;
  }
  return runs;
}

// Removes the answer as it returns it, so one AnswerNext affects one request.
std::optional<NTSTATUS> SimFsVolume::Impl::TakeAnswer(UCHAR major) {
  // Spares requests the lock when no answer is set. The flag changes under the lock, and the table
  // is looked up again there.
  if (!answering.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard guard(lock);
  auto it = answers.find(major);
  if (it == answers.end()) return std::nullopt;
  const NTSTATUS status = it->second;
  answers.erase(it);
  answering.store(!answers.empty(), std::memory_order_release);
  return status;
}

// An error answer ends the request before it has any effect. Any other answer lets the work happen
// and then replaces a successful status. The answer is used up even if the request fails by
// itself.
NTSTATUS SimFsVolume::Impl::Dispatch(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const UCHAR major = location->MajorFunction;
  const std::optional<NTSTATUS> answer = TakeAnswer(major);
  if (answer && NT_ERROR(*answer)) return Complete(irp, *answer);
  switch (major) {
    case IRP_MJ_CREATE: {
      NTSTATUS status = Create(irp);
      if (!NT_SUCCESS(status)) return Complete(irp, status);
      if (answer) status = *answer;
      irp->IoStatus.Status = status;
      bool later;
      {
        std::lock_guard guard(lock);
        later = pend_creates;
      }
      if (!later) {
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
      }
      // Marked before the other thread starts, since that thread may complete the IRP before
      // CompleteLater returns.
      IoMarkIrpPending(irp);
      CompleteLater(irp);
      return STATUS_PENDING;
    }
    case IRP_MJ_READ:
    // Transfer completes the IRP itself or passes it on, so the common completion below must not
    // see it.
    case IRP_MJ_WRITE: return Transfer(irp, answer);
    default: break;
  }
  ULONG_PTR information = 0;
  NTSTATUS status;
  switch (major) {
    case IRP_MJ_CLEANUP: status = STATUS_SUCCESS; break;
    case IRP_MJ_CLOSE: status = Close(irp); break;
    case IRP_MJ_FLUSH_BUFFERS: status = Flush(); break;
    case IRP_MJ_QUERY_INFORMATION: status = QueryName(irp, information); break;
    case IRP_MJ_SET_INFORMATION: status = Rename(irp); break;
    case IRP_MJ_FILE_SYSTEM_CONTROL: status = MoveFile(irp); break;
    default: status = STATUS_INVALID_DEVICE_REQUEST; break;
  }
  if (answer && NT_SUCCESS(status)) status = *answer;
  return Complete(irp, status, information);
}

// Finds or makes the Fcb and attaches it to the file object; Dispatch completes the IRP, so
// failures just return a status. The file object is changed after the last check, so a refused
// create leaves it untouched.
NTSTATUS SimFsVolume::Impl::Create(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  PFILE_OBJECT file = location->FileObject;
  // The top byte is the disposition and the low 24 bits are the options: 0x03000040 is disposition
  // 3, FILE_OPEN_IF, with option bits 0x40.
  ULONG disposition = location->Parameters.Create.Options >> 24;
  const ULONG options = location->Parameters.Create.Options & 0x00FFFFFF;
  // The boot's paging opens supersede: taken as open-if, since no Part replaces a file.
  if (disposition == FILE_SUPERSEDE) disposition = FILE_OPEN_IF;
  // With supersede already turned into open-if, this turns away the overwrite dispositions, which
  // are numbered above FILE_OPEN_IF.
  if (disposition > FILE_OPEN_IF || !file) return STATUS_INVALID_PARAMETER;
  const std::u16string_view name = NameOf(file);
  std::lock_guard guard(lock);
  Fcb* fcb = nullptr;
  ULONG information = FILE_OPENED;
  if (name.empty()) {
    fcb = &volume_fcb;
  } else {
    if (name != u"\\" && !SimFsImage::ValidName(name)) return STATUS_OBJECT_NAME_INVALID;
    const std::u16string folded = FoldedName(name);
    // Worked out before folders[folded] below, which inserts an entry and would make the answer
    // true.
    const bool folder = IsFolderLocked(folded);
    auto existing = files.find(folded);
    if (options & FILE_DIRECTORY_FILE) {
      if (existing != files.end()) return disposition == FILE_OPEN ? STATUS_OBJECT_NAME_NOT_FOUND
                                                                   : STATUS_OBJECT_NAME_COLLISION;
      if (folder && disposition == FILE_CREATE) return STATUS_OBJECT_NAME_COLLISION;
      if (!folder && disposition == FILE_OPEN) return STATUS_OBJECT_NAME_NOT_FOUND;
      // A folder known just through the files beneath it has no Fcb until its first open; one is
      // made here, yet the result is still opened, not created.
      std::unique_ptr<Fcb>& entry = folders[folded];
      if (!entry) {
        entry = std::make_unique<Fcb>();
        entry->name = std::u16string(name);
        entry->directory = true;
      }
      if (!folder) information = FILE_CREATED;
      fcb = entry.get();
    } else if (existing != files.end()) {
      if (disposition == FILE_CREATE) return STATUS_OBJECT_NAME_COLLISION;
      fcb = existing->second.get();
    } else {
      if (disposition == FILE_OPEN) return STATUS_OBJECT_NAME_NOT_FOUND;
      if (folder) return STATUS_OBJECT_NAME_COLLISION;
      auto made = std::make_unique<Fcb>();
      made->id = next_id++;
      made->name = std::u16string(name);
      fcb = made.get();
      files[folded] = std::move(made);
      // Saved now rather than with the first write, so that a file that is still empty is in the
      // image too.
      SaveLocked();
      information = FILE_CREATED;
    }
  }
  auto* ccb = new Ccb{(options & FILE_WRITE_THROUGH) != 0};
  file->FsContext = fcb;
  file->FsContext2 = ccb;
  // Section pointers belong to the file, not to the open, so the file objects of one file share
  // one set.
  file->SectionObjectPointer = &fcb->sections;
  ++fcb->opens;
  opens.insert(file);
  irp->IoStatus.Information = information;
  return STATUS_SUCCESS;
}

NTSTATUS SimFsVolume::Impl::Close(PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  std::lock_guard guard(lock);
  // Erasing tells whether this object is a current open: one whose create failed, or that was
  // already closed, passes through without touching the count.
  if (!file || !opens.erase(file)) return STATUS_SUCCESS;
  if (Fcb* fcb = FcbOf(file)) --fcb->opens;
  delete static_cast<Ccb*>(file->FsContext2);
  file->FsContext2 = nullptr;
  return STATUS_SUCCESS;
}

// Turns a file offset into disk offsets and sends the request on. The in_move check, allocation,
// mapping and counting happen in one hold of the lock, so a move cannot slip in between reading
// the map and counting the transfer.
NTSTATUS SimFsVolume::Impl::Transfer(PIRP irp, std::optional<NTSTATUS> answer) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  PFILE_OBJECT file = location->FileObject;
  Fcb* fcb = FcbOf(file);
  if (!fcb || fcb->volume || fcb->directory) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  const bool read = location->MajorFunction == IRP_MJ_READ;
  // Read and write parameters share one layout, so the Read member serves both.
  const int64_t offset = location->Parameters.Read.ByteOffset.QuadPart;
  const ULONG length = location->Parameters.Read.Length;
  if (offset < 0 || offset % kSector || length % kSector) return Complete(irp, STATUS_INVALID_PARAMETER);
  if (length == 0) return Complete(irp, answer.value_or(STATUS_SUCCESS));
  Run single{};
  std::vector<Run> runs;  // over several extents
  ULONG_PTR information;
  {
    std::lock_guard guard(lock);
    if (fcb->in_move) {
      // EndMove calls this method again for it, and size and map are then looked up afresh.
      fcb->deferred.push_back({irp, answer});
      IoMarkIrpPending(irp);
      return STATUS_PENDING;
    }
    ULONG span = length;
    if (read) {
      if (static_cast<uint64_t>(offset) >= fcb->size) return Complete(irp, STATUS_END_OF_FILE);
      const uint64_t left = fcb->size - offset;
      information = std::min<uint64_t>(length, left);
      // The disk works in whole sectors, so the tail is rounded up while the caller is told the
      // true count. Size 1000, offset 512 and length 4096 leave 488 bytes: information is 488 and
      // span 512.
      span = static_cast<ULONG>(std::min<uint64_t>(length, (left + kSector - 1) / kSector * kSector));
    } else {
      const uint64_t end = static_cast<uint64_t>(offset) + length;
      // Whole clusters up to the end of the write: with 4096-byte clusters, 512 bytes at offset
      // 4096 end at 4608 and need 2.
      const NTSTATUS status = AllocateLocked(*fcb, (end + cluster_size - 1) / cluster_size);
      if (!NT_SUCCESS(status)) return Complete(irp, status);
      if (end > fcb->size) {
        fcb->size = end;
        SaveLocked();
      }
      information = length;
    }
    // A file in one extent (most are) needs no run list.
    if (fcb->extents.size() == 1) {
      single = {fcb->extents[0].lcn * cluster_size + static_cast<uint64_t>(offset), span, 0};
    } else {
      runs = MapLocked(*fcb, static_cast<uint64_t>(offset), span);
      if (runs.size() == 1) single = runs[0];
    }
    // Each count is balanced by one TransferEnded, from TransferDone, PartDone or the failure path
    // of TransferInParts.
    ++fcb->transfers;
  }
  const Ccb* ccb = static_cast<const Ccb*>(file->FsContext2);
  const bool write_through = !read && ((ccb && ccb->write_through) || (location->Flags & SL_WRITE_THROUGH));
  if (runs.size() > 1) return TransferInParts(irp, *fcb, runs, write_through, information, answer);
  IoCopyCurrentIrpStackLocationToNext(irp);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->Parameters.Read.ByteOffset.QuadPart = static_cast<LONGLONG>(single.disk_offset);
  next->Parameters.Read.Length = single.length;
  if (write_through) next->Flags |= SL_WRITE_THROUGH;
  // Without a context, TransferDone reports the full length. One is needed for a test's answer or
  // a read shortened by the end of file.
  TransferContext* context = answer || information != length ? new TransferContext{information, answer} : nullptr;
  IoSetCompletionRoutine(irp, TransferDone, context, TRUE, TRUE, TRUE);
  return IoCallDriver(storage, irp);
}

// Splits the request into associated IRPs, one for each run. Nothing is sent until they all exist,
// so a failed allocation can be undone here: the parts are freed, their completion routines do not
// run, and the transfer has to be counted off by hand.
NTSTATUS SimFsVolume::Impl::TransferInParts(PIRP irp, Fcb& fcb, const std::vector<Run>& runs, bool write_through,
                                            ULONG_PTR information, std::optional<NTSTATUS> answer) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  auto* context = new PartsContext{this, &fcb, irp, static_cast<LONG>(runs.size())};
  std::vector<PIRP> parts;
  bool made = true;
  for (const Run& run : runs) {
    PIRP part = IoMakeAssociatedIrp(irp, storage->StackSize);
    if (!part) {
      made = false;
      break;
    }
    parts.push_back(part);
    if (irp->MdlAddress) {
      // Used as a position within the master's MDL, not read through: buffer_offset 4096 describes
      // the locked bytes from 4096 onwards.
      auto* address = static_cast<uint8_t*>(MmGetMdlVirtualAddress(irp->MdlAddress)) + run.buffer_offset;
      PMDL mdl = IoAllocateMdl(address, run.length, FALSE, FALSE, nullptr);
      if (!mdl) {
        made = false;
        break;
      }
      IoBuildPartialMdl(irp->MdlAddress, mdl, address, run.length);
      part->MdlAddress = mdl;
    } else {
      part->UserBuffer = static_cast<uint8_t*>(irp->UserBuffer) + run.buffer_offset;
    }
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(part);
    next->MajorFunction = location->MajorFunction;
    next->Flags = static_cast<UCHAR>(location->Flags | (write_through ? SL_WRITE_THROUGH : 0));
    next->Parameters.Read.Length = run.length;
    next->Parameters.Read.ByteOffset.QuadPart = static_cast<LONGLONG>(run.disk_offset);
    next->FileObject = location->FileObject;
    IoSetCompletionRoutine(part, PartDone, context, TRUE, TRUE, TRUE);
  }
  if (!made) {
    for (PIRP part : parts) {
      if (part->MdlAddress) IoFreeMdl(part->MdlAddress);
      IoFreeIrp(part);
    }
    delete context;
    TransferEnded(fcb);
    return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  }
  // Set before the first send: a failing part overwrites these values from PartDone, and a later
  // store here would wipe that out.
  irp->IoStatus.Status = answer.value_or(STATUS_SUCCESS);
  irp->IoStatus.Information = information;
  // The I/O manager counts this down as parts complete, so it must hold the full number before the
  // first one is sent.
  irp->AssociatedIrp.IrpCount = static_cast<LONG>(parts.size());
  IoMarkIrpPending(irp);
  // The master completes with the last part, maybe inside this loop: it is not touched after.
  for (PIRP part : parts) IoCallDriver(storage, part);
  return STATUS_PENDING;
}

NTSTATUS SimFsVolume::Impl::Flush() {
  IO_STACK_LOCATION flush{};
  flush.MajorFunction = IRP_MJ_FLUSH_BUFFERS;
  return Kernel().io.SendSynchronous(storage, nullptr, flush, KernelMode).Status;
}

// Writes a 32-bit byte count and then the name, without a terminator. The count is the full length
// even if the name is cut, so the caller learns the room it needs: a 20-byte name in a 16-byte
// buffer gives count 20, 12 bytes copied and STATUS_BUFFER_OVERFLOW.
NTSTATUS SimFsVolume::Impl::QueryName(PIRP irp, ULONG_PTR& information) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  if (location->Parameters.QueryFile.FileInformationClass != FileNameInformation) return STATUS_INVALID_PARAMETER;
  const ULONG length = location->Parameters.QueryFile.Length;
  if (length < sizeof(ULONG)) return STATUS_INFO_LENGTH_MISMATCH;
  auto* out = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  if (!out) return STATUS_INVALID_PARAMETER;
  Fcb* fcb = FcbOf(location->FileObject);
  std::u16string name;
  {
    std::lock_guard guard(lock);
    // Copied under the lock, since a rename replaces the string.
    name = !fcb || fcb->volume ? u"\\" : fcb->name;
  }
  const auto bytes = static_cast<ULONG>(name.size() * sizeof(char16_t));
  std::memcpy(out, &bytes, sizeof bytes);
  const ULONG room = length - sizeof(ULONG);
  std::memcpy(out + sizeof(ULONG), name.data(), std::min(room, bytes));
  if (room < bytes) {
    information = length;
    return STATUS_BUFFER_OVERFLOW;
  }
  information = sizeof(ULONG) + bytes;
  return STATUS_SUCCESS;
}

NTSTATUS SimFsVolume::Impl::Rename(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  if (location->Parameters.SetFile.FileInformationClass != FileRenameInformation) return STATUS_INVALID_PARAMETER;
  constexpr ULONG kHead = 20;  // {BOOLEAN, pad, pointer root, u32 length}
  const ULONG length = location->Parameters.SetFile.Length;
  const auto* in = static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  if (!in || length < kHead) return STATUS_INVALID_PARAMETER;
  const bool replace = in[0] != 0;
  ULONG bytes = 0;
  std::memcpy(&bytes, in + 16, sizeof bytes);
  // An odd count cannot be UTF-16 text. The subtraction cannot wrap, as length was checked against
  // kHead above.
  if (bytes % 2 || bytes > length - kHead) return STATUS_INVALID_PARAMETER;
  std::u16string name(bytes / 2, u'\0');
  std::memcpy(name.data(), in + kHead, bytes);
  Fcb* fcb = FcbOf(location->FileObject);
  if (!fcb || fcb->volume || fcb->directory) return STATUS_INVALID_PARAMETER;
  if (!SimFsImage::ValidName(name)) return STATUS_OBJECT_NAME_INVALID;
  std::lock_guard guard(lock);
  const std::u16string folded = FoldedName(name);
  const std::u16string old_folded = FoldedName(fcb->name);
  // Equal folded names mean that the key stays as it is and just the stored spelling is replaced.
  if (folded != old_folded) {
    auto target = files.find(folded);
    if (IsFolderLocked(folded)) return STATUS_OBJECT_NAME_COLLISION;
    if (target != files.end()) {
      if (!replace) return STATUS_OBJECT_NAME_COLLISION;
      if (target->second->opens > 0) return STATUS_ACCESS_DENIED;
      for (const SimFsExtent& extent : target->second->extents) {
        for (uint64_t c = 0; c < extent.count; ++c) used[extent.lcn + c] = false;
      }
      files.erase(target);
    }
    // Moving the node changes the key and keeps the Fcb in place, so open file objects stay valid.
    // The target's entry has to be gone by now, or the insert would not take the node and the Fcb
    // would be destroyed with it.
    auto node = files.extract(old_folded);
    node.key() = folded;
    files.insert(std::move(node));
  }
  fcb->name = name;
  SaveLocked();
  return STATUS_SUCCESS;
}

void SimFsVolume::Impl::TransferEnded(Fcb& fcb) {
  // No lock unless a move waits: it set in_move before it read the count.
  if (fcb.transfers.fetch_sub(1) != 1 || !fcb.in_move.load()) return;
  PKEVENT drained = nullptr;
  {
    std::lock_guard guard(lock);
    // Checked again under the lock, where MoveFile sets `drained`. The exchange lets one caller
    // take the event, so a move is signalled once.
    if (fcb.transfers.load() == 0) drained = std::exchange(fcb.drained, nullptr);
  }
  if (drained) KeSetEvent(drained, IO_NO_INCREMENT, FALSE);
}

// Runs after a failed move as well; the held transfers then use the old clusters. They are sent
// with the lock released, since Transfer takes it.
void SimFsVolume::Impl::EndMove(Fcb& fcb) {
  std::vector<Deferred> deferred;
  {
    std::lock_guard guard(lock);
    // Clearing the flag and taking the list in one hold of the lock leaves no gap in which a
    // transfer could join a list that has already been collected.
    fcb.in_move = false;
    deferred.swap(fcb.deferred);
  }
  // Each was marked pending when held back: its completion answers its sender.
  for (const Deferred& held : deferred) Transfer(held.irp, held.answer);
}

// Sends a transfer of the volume's own and waits for it, outside the Fcb's count. The event and
// status block are on this stack, so the request must have ended before the return.
NTSTATUS SimFsVolume::Impl::DiskTransfer(UCHAR major, uint64_t offset, void* buffer, ULONG length) {
  IO_STACK_LOCATION first{};
  first.MajorFunction = major;
  first.Parameters.Read.Length = length;
  first.Parameters.Read.ByteOffset.QuadPart = static_cast<LONGLONG>(offset);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  NTSTATUS failure;
  PIRP irp = BuildTransferRequest(storage, first, buffer, length, KernelMode, &event, &status, failure);
  if (!irp) return failure;
  return CallAndWait(storage, irp, &event, &status);
}

// Works in three steps: reserve the target and raise in_move under the lock, wait for the file's
// running transfers, then copy and end the move. The waiting is done without the lock, which
// TransferEnded needs in order to signal.
NTSTATUS SimFsVolume::Impl::MoveFile(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  if (location->MinorFunction != IRP_MN_USER_FS_REQUEST ||
      location->Parameters.FileSystemControl.FsControlCode != FSCTL_MOVE_FILE) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  Fcb* volume_open = FcbOf(location->FileObject);
  if (!volume_open || !volume_open->volume) return STATUS_INVALID_PARAMETER;
  const auto* in = static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  if (!in || location->Parameters.FileSystemControl.InputBufferLength < 32) return STATUS_INVALID_PARAMETER;
  uint64_t handle = 0;
  int64_t vcn = 0;
  int64_t lcn = 0;
  uint32_t count = 0;
  // The layout is the 64-bit one: handle at 0, first file cluster at 8, target cluster at 16,
  // count at 24, then padding up to 32.
  std::memcpy(&handle, in, 8);
  std::memcpy(&vcn, in + 8, 8);
  std::memcpy(&lcn, in + 16, 8);
  std::memcpy(&count, in + 24, 4);
  KeWaitForSingleObject(&moving, Executive, KernelMode, FALSE, nullptr);
  // Releases the mutex on each way out, the early returns included.
  struct Held {
    PKMUTEX mutex;
    ~Held() { KeReleaseMutex(mutex, FALSE); }
  } held{&moving};
  Fcb* fcb = nullptr;
  std::vector<Run> from;
  KEVENT drained;
  KeInitializeEvent(&drained, NotificationEvent, FALSE);
  bool wait;
  {
    std::lock_guard guard(lock);
    // The file is one of this volume's opens: an address the volume never handed out
    // is refused without being followed.
    for (PFILE_OBJECT open : opens) {
      if (reinterpret_cast<uint64_t>(open) == handle) fcb = FcbOf(open);
    }
    if (!fcb || fcb->volume || fcb->directory || count == 0 || vcn < 0 || lcn < 0) return STATUS_INVALID_PARAMETER;
    uint64_t clusters = 0;
    for (const SimFsExtent& extent : fcb->extents) clusters += extent.count;
    // A range may end exactly at the limit: in a file of 8 clusters, vcn 6 with count 2 fits and
    // count 3 does not.
    if (static_cast<uint64_t>(vcn) + count > clusters || static_cast<uint64_t>(lcn) + count > cluster_count) {
      return STATUS_INVALID_PARAMETER;
    }
    for (uint64_t c = 0; c < count; ++c) {
      if (used[lcn + c]) return STATUS_INVALID_PARAMETER;  // the target must be free
    }
    for (uint64_t c = 0; c < count; ++c) used[lcn + c] = true;  // reserved while the data moves
    from = MapLocked(*fcb, static_cast<uint64_t>(vcn) * cluster_size, count * cluster_size);
    fcb->in_move = true;
    // Read after in_move is set, while TransferEnded lowers the count before it reads in_move. So
    // the last transfer is either seen here as ended, or it sees the move and takes the lock to
    // signal it.
    wait = fcb->transfers > 0;
    if (wait) fcb->drained = &drained;
  }
  // The file's transfers already on their way end first: the copy must see their data.
  if (wait) KeWaitForSingleObject(&drained, Executive, KernelMode, FALSE, nullptr);
  const NTSTATUS status = MoveClusters(*fcb, from, vcn, lcn, count);
  EndMove(*fcb);
  return status;
}

// Gathers the source runs in one buffer, writes them as a single transfer at lcn and switches the
// map last. Until then the old clusters stay allocated and mapped, so after a failure just the
// reservation has to be given back.
NTSTATUS SimFsVolume::Impl::MoveClusters(Fcb& fcb, const std::vector<Run>& from, int64_t vcn, int64_t lcn,
                                         uint32_t count) {
  const ULONG bytes = count * cluster_size;
  void* buffer = ExAllocatePoolWithTag(NonPagedPool, bytes, kMoveTag);
  NTSTATUS status = buffer ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
  for (const Run& run : from) {
    // Also leaves the loop when the buffer could not be allocated.
    if (!NT_SUCCESS(status)) break;
    status = DiskTransfer(IRP_MJ_READ, run.disk_offset, static_cast<uint8_t*>(buffer) + run.buffer_offset, run.length);
  }
  if (NT_SUCCESS(status)) status = DiskTransfer(IRP_MJ_WRITE, static_cast<uint64_t>(lcn) * cluster_size, buffer, bytes);
  if (buffer) ExFreePoolWithTag(buffer, kMoveTag);
  std::lock_guard guard(lock);
  if (!NT_SUCCESS(status)) {
    for (uint64_t c = 0; c < count; ++c) used[lcn + c] = false;
    return status;
  }
  // The file's clusters [vcn, vcn + count) now live at lcn: the map is rebuilt cluster by cluster.
  std::vector<uint64_t> map;
  for (const SimFsExtent& extent : fcb.extents) {
    for (uint64_t c = 0; c < extent.count; ++c) map.push_back(extent.lcn + c);
  }
  // With one extent of 4 clusters at 10, moving 2 clusters from vcn 1 to 50 turns 10, 11, 12, 13
  // into 10, 50, 51, 13. Clusters 11 and 12 become free, and the file ends up with three extents.
  for (uint64_t c = 0; c < count; ++c) {
    used[map[vcn + c]] = false;
    map[vcn + c] = lcn + c;
  }
  fcb.extents.clear();
  for (uint64_t cluster : map) {
    if (!fcb.extents.empty() && fcb.extents.back().lcn + fcb.extents.back().count == cluster) {
      ++fcb.extents.back().count;
    } else {
      fcb.extents.push_back({cluster, 1});
    }
  }
  SaveLocked();
  return STATUS_SUCCESS;
}

SimFsVolume::SimFsVolume(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SimFsVolume::~SimFsVolume() {
  // Opens the machine's end never closed.
  for (PFILE_OBJECT file : impl_->opens) delete static_cast<Ccb*>(file->FsContext2);
}

// Null unless this file system has the disk mounted. The driver is compared before the extension
// is read, as another driver's extension would have a different layout.
SimFsVolume* SimFsVolume::Of(PDEVICE_OBJECT disk) {
  if (!disk || !disk->Vpb || !disk->Vpb->DeviceObject || !fs_driver) return nullptr;
  PDEVICE_OBJECT volume = disk->Vpb->DeviceObject;
  if (volume->DriverObject != fs_driver) return nullptr;
  return ExtensionOf(volume)->volume;
}

PDEVICE_OBJECT SimFsVolume::device() const { return impl_->device; }

PDEVICE_OBJECT SimFsVolume::storage() const { return impl_->storage; }

SimFsImage SimFsVolume::Image() const {
  std::lock_guard guard(impl_->lock);
  return impl_->ImageLocked();
}

std::vector<SimFsExtent> SimFsVolume::Extents(PFILE_OBJECT file) const {
  std::lock_guard guard(impl_->lock);
  const Fcb* fcb = FcbOf(file);
  return fcb ? fcb->extents : std::vector<SimFsExtent>{};
}

// Lays the file out again in separated runs, at most `extents` of them, after raising its cluster
// count to at least that number. The content goes through memory, since new runs may overlap old
// ones.
NTSTATUS SimFsVolume::Fragment(PFILE_OBJECT file, int extents) {
  Impl& v = *impl_;
  Fcb* fcb = FcbOf(file);
  if (!fcb || fcb->volume || fcb->directory || extents < 1) return STATUS_INVALID_PARAMETER;
  std::lock_guard guard(v.lock);
  uint64_t clusters = 0;
  for (const SimFsExtent& extent : fcb->extents) clusters += extent.count;
  clusters = std::max<uint64_t>(clusters, static_cast<uint64_t>(extents));
  // The old content, read past the stack (a test control, not a request).
  const uint64_t cs = v.cluster_size;
  std::vector<uint8_t> data;
  for (const SimFsExtent& extent : fcb->extents) {
    const std::vector<uint8_t> part = v.disk->Peek(static_cast<int64_t>(extent.lcn * cs), extent.count * cs);
    data.insert(data.end(), part.begin(), part.end());
  }
  // Freed before the search, so that the file's own clusters count as space.
  for (const SimFsExtent& extent : fcb->extents) {
    for (uint64_t c = 0; c < extent.count; ++c) v.used[extent.lcn + c] = false;
  }
  // Rounded up: 8 clusters in 3 runs give 3 for each, and so runs of 3, 3 and 2.
  const uint64_t each = (clusters + extents - 1) / extents;
  std::vector<SimFsExtent> placed;
  uint64_t left = clusters;
  uint64_t lcn = 0;
  while (left > 0) {
    const uint64_t want = std::min(each, left);
    // A free run of `want` clusters with a free cluster before it, so runs never touch.
    uint64_t start = lcn;
    bool found = false;
    while (start + want < v.cluster_count) {
      bool free = start > 0 && !v.used[start - 1];
      // Goes one past `want`, so the cluster after the run is free as well; the loop's bound keeps
      // that index in range.
      for (uint64_t c = 0; free && c <= want; ++c) free = !v.used[start + c];
      if (free) {
        found = true;
        break;
      }
      ++start;
    }
    if (!found) {
      // The new runs are cleared before the old ones are marked again, because the two may share
      // clusters.
      for (const SimFsExtent& extent : placed) {
        for (uint64_t c = 0; c < extent.count; ++c) v.used[extent.lcn + c] = false;
      }
      for (const SimFsExtent& extent : fcb->extents) {
        for (uint64_t c = 0; c < extent.count; ++c) v.used[extent.lcn + c] = true;
      }
      return STATUS_DISK_FULL;
    }
    for (uint64_t c = 0; c < want; ++c) v.used[start + c] = true;
    placed.push_back({start, want});
    left -= want;
    // Steps over the cluster that stays free between this run and the next.
    lcn = start + want + 1;
  }
  fcb->extents = placed;
  uint64_t at = 0;
  for (const SimFsExtent& extent : placed) {
    const uint64_t bytes = extent.count * cs;
    // Clusters added to reach the requested number have no old content, so nothing is written for
    // them.
    if (at < data.size()) {
      const uint64_t take = std::min<uint64_t>(bytes, data.size() - at);
      v.disk->Poke(static_cast<int64_t>(extent.lcn * cs),
                   std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                        data.begin() + static_cast<std::ptrdiff_t>(at + take)));
    }
    at += bytes;
  }
  v.SaveLocked();
  return STATUS_SUCCESS;
}

// The stream counts as an open of its own until Close takes it out, so Rename treats the file as
// in use. Having no Ccb, it asks for no write-through itself.
PFILE_OBJECT SimFsVolume::OpenStream(PFILE_OBJECT file) {
  Fcb* fcb = FcbOf(file);
  if (!fcb) return nullptr;
  PFILE_OBJECT stream = IoCreateStreamFileObject(file, nullptr);
  if (!stream) return nullptr;
  std::lock_guard guard(impl_->lock);
  stream->FsContext = fcb;
  stream->FsContext2 = nullptr;
  stream->SectionObjectPointer = &fcb->sections;
  ++fcb->opens;
  impl_->opens.insert(stream);
  return stream;
}

// The Fcb's address serves as a non-null marker that a section exists; it is not a section object.
void SimFsVolume::MapSection(PFILE_OBJECT file, bool image) {
  std::lock_guard guard(impl_->lock);
  if (Fcb* fcb = FcbOf(file)) (image ? fcb->sections.ImageSectionObject : fcb->sections.DataSectionObject) = fcb;
}

void SimFsVolume::UnmapSection(PFILE_OBJECT file) {
  std::lock_guard guard(impl_->lock);
  if (Fcb* fcb = FcbOf(file)) fcb->sections.DataSectionObject = fcb->sections.ImageSectionObject = nullptr;
}

// Replaces an answer still waiting for the same major function. The flag is stored after the
// entry, so a request that sees it finds the entry once it has the lock.
void SimFsVolume::AnswerNext(UCHAR major, NTSTATUS status) {
  std::lock_guard guard(impl_->lock);
  impl_->answers[major] = status;
  impl_->answering.store(true, std::memory_order_release);
}

// Affects creates that succeed; Dispatch still completes failed ones at once.
void SimFsVolume::PendCreates(bool on) {
  std::lock_guard guard(impl_->lock);
  impl_->pend_creates = on;
}

// The recognizer looks the driver up by this same name before loading it, so the two must agree.
DriverImage SimFsDriver() {
  DriverImage image;
  image.name = u"SimFs";
  image.entry = SimFsEntry;
  return image;
}

DriverImage SimFsRecognizerDriver() {
  DriverImage image;
  image.name = u"SimFsRecognizer";
  image.entry = RecognizerEntry;
  return image;
}

}  // namespace ksim
