/*
 * Attaches filter devices to disks, file-system control devices and mounted volumes, and copies
 * the fields of each request into one list that tests collect. Dispatch records a request before
 * passing it down, since the IRP may be gone when the call returns; Mount instead waits, so that
 * it can attach to the new volume. Each device lives by a count of holds: Remove gives up the
 * device's own hold, completions give up those of requests, and the last one deletes it. The list
 * and the overwrite switch are shared under seen_lock.
 */
#include "platform/ksim/testing/drivers/recording_filter.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

namespace {

struct FilterExtension {
  PDEVICE_OBJECT lower;
  SeenAt at;
  // One for the device's life, one per request passing through: a file system that
  // unregisters while its own request is still passing (a recogniser at its load
  // request) has the device deleted by that request's completion, not under it.
  std::atomic<int> holds{1};
  // Makes Remove act once per device, although a removal request, an unregistration, a detach
  // callback and the unload can each call it.
  std::atomic<bool> leaving{false};
};

PDRIVER_OBJECT filter_driver;
FAST_IO_DISPATCH fast_io;
std::mutex seen_lock;
std::vector<SeenRequest> seen;  // guarded by seen_lock
bool overwrite_mounts;          // guarded by seen_lock

FilterExtension* ExtensionOf(PDEVICE_OBJECT device) { return static_cast<FilterExtension*>(device->DeviceExtension); }

void Release(PDEVICE_OBJECT device) {
  // fetch_sub returns the count before the subtraction, so 1 means that this was the last hold.
  // The caller must not touch the device afterwards.
  if (ExtensionOf(device)->holds.fetch_sub(1) == 1) IoDeleteDevice(device);
}

// Detached now, so no new request comes; deleted once the requests passing have completed.
void Remove(PDEVICE_OBJECT device) {
  FilterExtension* extension = ExtensionOf(device);
  if (extension->leaving.exchange(true)) return;
  // Taking lower out of the extension prevents a second detach; it is already null when
  // DetachDevice got there first.
  if (PDEVICE_OBJECT lower = std::exchange(extension->lower, nullptr)) IoDetachDevice(lower);
  Release(device);
}

NTSTATUS Attach(PDEVICE_OBJECT target, ULONG type, SeenAt at) {
  PDEVICE_OBJECT device;
  const NTSTATUS status = IoCreateDevice(filter_driver, sizeof(FilterExtension), nullptr, type, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(device, target);
  if (!lower) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  // Constructs the extension in the device's raw memory, which starts holds at 1. The failure path
  // above can delete the device directly because nothing has been constructed yet.
  new (device->DeviceExtension) FilterExtension{lower, at};
  // The I/O manager prepares buffers by the flags of the top device, so the filter has to show the
  // same method as the device below.
  device->Flags |= lower->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO);
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// Fields that do not apply to the request stay zero. next is read for mounts alone, which lets the
// power path pass its own location twice.
void Record(SeenAt at, PIRP irp, PIO_STACK_LOCATION location, PIO_STACK_LOCATION next) {
  SeenRequest request{};
  request.at = at;
  request.major = location->MajorFunction;
  request.minor = location->MinorFunction;
  request.flags = location->Flags;
  request.irp_flags = irp->Flags;
  request.irp = irp;
  // MasterIrp shares a union with the system buffer, so it counts as a master IRP only when the
  // flag says so.
  request.master = (irp->Flags & IRP_ASSOCIATED_IRP) ? irp->AssociatedIrp.MasterIrp : nullptr;
  request.original = irp->Tail.Overlay.OriginalFileObject;
  request.file = location->FileObject;
  switch (location->MajorFunction) {
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
      // Read and Write parameters have the same layout for length and offset, so one case serves
      // both.
      request.offset = location->Parameters.Read.ByteOffset.QuadPart;
      request.length = location->Parameters.Read.Length;
      break;
    case IRP_MJ_FILE_SYSTEM_CONTROL:
      request.code = location->Parameters.FileSystemControl.FsControlCode;
      if (location->MinorFunction == IRP_MN_MOUNT_VOLUME) request.mount_device = next->Parameters.MountVolume.DeviceObject;
      break;
    case IRP_MJ_DEVICE_CONTROL: request.code = location->Parameters.DeviceIoControl.IoControlCode; break;
    case IRP_MJ_QUERY_INFORMATION: request.info_class = location->Parameters.QueryFile.FileInformationClass; break;
    case IRP_MJ_SET_INFORMATION: request.info_class = location->Parameters.SetFile.FileInformationClass; break;
    default: break;
  }
  std::lock_guard guard(seen_lock);
  seen.push_back(request);
}

NTSTATUS Passed(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  // A completion routine that lets completion continue must carry the pending bit up to its own
  // location, or the callers above would misjudge the request.
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  Release(device);
  return STATUS_CONTINUE_COMPLETION;
}

NTSTATUS MountDone(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  // Stops completion here, so the IRP stays valid for Mount, which completes it itself.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// A mount is waited for, so the new volume can be followed at PASSIVE_LEVEL.
NTSTATUS Mount(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  PVPB vpb = location->Parameters.MountVolume.Vpb;
  IoCopyCurrentIrpStackLocationToNext(irp);
  Record(SeenAt::kFileSystem, irp, location, IoGetNextIrpStackLocation(irp));
  // Copies the switch so that the lock is not held while the mount runs below.
  bool overwrite;
  {
    std::lock_guard guard(seen_lock);
    overwrite = overwrite_mounts;
  }
  // Comes after the copy to the next location, so the file system still receives the original
  // device parameter.
  if (overwrite) location->Parameters.MountVolume.DeviceObject = vpb->RealDevice;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  // Keeps the device alive through the wait and the completion, even if it is removed meanwhile.
  ExtensionOf(device)->holds++;
  IoSetCompletionRoutine(irp, MountDone, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(ExtensionOf(device)->lower, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  // Read before IoCompleteRequest, after which the IRP may no longer exist.
  const NTSTATUS status = irp->IoStatus.Status;
  if (NT_SUCCESS(status) && status != STATUS_FS_DRIVER_REQUIRED && vpb->DeviceObject) {
    // Attaches before the mount is completed to its sender, so the filter is in place when the
    // first open reaches the volume.
    Attach(vpb->DeviceObject, FILE_DEVICE_DISK_FILE_SYSTEM, SeenAt::kVolume);
  }
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  Release(device);
  return status;
}

NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  FilterExtension* extension = ExtensionOf(device);
  if (location->MajorFunction == IRP_MJ_FILE_SYSTEM_CONTROL && location->MinorFunction == IRP_MN_MOUNT_VOLUME) {
    return Mount(device, irp);
  }
  if (location->MajorFunction == IRP_MJ_POWER) {
    Record(extension->at, irp, location, location);
    // Has to run while the current location is still this driver's, hence before the skip.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(extension->lower, irp);
  }
  // Worked out beforehand, because the IRP and its location may be gone once the lower driver
  // returns.
  const bool removal = location->MajorFunction == IRP_MJ_PNP && location->MinorFunction == IRP_MN_REMOVE_DEVICE;
  IoCopyCurrentIrpStackLocationToNext(irp);
  Record(extension->at, irp, location, IoGetNextIrpStackLocation(irp));
  // The hold is given back in Passed. For a removal completed synchronously the count goes 1, 2,
  // back to 1 in Passed, then 0 in Remove, which deletes the device. For a recogniser's load
  // request the unregistration drops 2 to 1 and Passed deletes, so nothing here touches the device
  // after the call.
  extension->holds++;
  IoSetCompletionRoutine(irp, Passed, nullptr, TRUE, TRUE, TRUE);
  const NTSTATUS status = IoCallDriver(extension->lower, irp);
  if (removal) Remove(device);
  return status;
}

NTSTATUS AddDevice(PDRIVER_OBJECT, PDEVICE_OBJECT pdo) { return Attach(pdo, FILE_DEVICE_DISK, SeenAt::kDisk); }

void FileSystemChanged(PDEVICE_OBJECT control, BOOLEAN active) {
  if (active) {
    Attach(control, FILE_DEVICE_DISK_FILE_SYSTEM, SeenAt::kFileSystem);
    return;
  }
  // Walks up the stack from the control device, since other filters may sit between it and this
  // one, and stops at the first match because Remove changes the chain.
  for (PDEVICE_OBJECT device = control->AttachedDevice; device; device = device->AttachedDevice) {
    if (device->DriverObject == filter_driver) {
      Remove(device);
      return;
    }
  }
}

void DetachDevice(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  IoDetachDevice(target);
  ExtensionOf(source)->lower = nullptr;
  // A disk's device is left for Dispatch, which calls Remove when the removal request returns from
  // below.
  if (ExtensionOf(source)->at != SeenAt::kDisk) Remove(source);
}

void Unload(PDRIVER_OBJECT driver) {
  // Unregistering first keeps a new file system from adding a device while the list is being
  // emptied.
  IoUnregisterFsRegistrationChange(driver, FileSystemChanged);
  while (PDEVICE_OBJECT device = driver->DeviceObject) Remove(device);
}

}  // namespace

NTSTATUS RecordingFilterDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  filter_driver = driver;
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = Dispatch;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  fast_io = {};
  fast_io.SizeOfFastIoDispatch = sizeof fast_io;
  fast_io.FastIoDetachDevice = DetachDevice;
  driver->FastIoDispatch = &fast_io;
  {
    std::lock_guard guard(seen_lock);
    // Drops what an earlier load recorded; overwrite_mounts is left as the test set it.
    seen.clear();
  }
  // Comes last because the callback can run during this call, for file systems already registered,
  // and needs filter_driver set.
  return IoRegisterFsRegistrationChange(driver, FileSystemChanged);
}

std::vector<SeenRequest> TakeSeenRequests() {
  std::lock_guard guard(seen_lock);
  // Hands over the list and leaves an empty one under the same lock, so a request recorded
  // meanwhile falls into exactly one of two calls' results.
  return std::exchange(seen, {});
}

void RecordingFilterOverwriteMounts(bool on) {
  std::lock_guard guard(seen_lock);
  overwrite_mounts = on;
}
