/*
 * Attaches filter devices as file systems and volumes appear, and removes them again.
 * KfsFsNotification puts one above a disk file system's control device; a mount request arriving
 * there brings a second one, which KfsMountCompletion attaches above the new volume. When a
 * recogniser loads the real file system, its filter device is detached and parked, and
 * TakeFilterDevice offers it to a later mount. The parked list is read and changed here with
 * KfsDriver.Resource held exclusively, and KfsDetachAll empties it and deletes the remaining
 * filter devices at unload.
 */
#include "keld/drivers/fsfilter/kfs_mount.h"

#include "keld/drivers/common/filter_rundown.h"
#include "keld/drivers/fsfilter/kfs_driver.h"

namespace {

// The critical region is entered before the resource is taken and left after its release in
// Unlock, so the thread cannot be suspended while others wait for it.
void LockExclusive() {
  KeEnterCriticalRegion();
  ExAcquireResourceExclusiveLite(&KfsDriver.Resource, TRUE);
}

void LockShared() {
  KeEnterCriticalRegion();
  ExAcquireResourceSharedLite(&KfsDriver.Resource, TRUE);
}

void Unlock() {
  ExReleaseResourceLite(&KfsDriver.Resource);
  KeLeaveCriticalRegion();
}

NTSTATUS PropagatePending(PIRP irp) {
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  return STATUS_SUCCESS;
}

NTSTATUS KfsMountCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto filter = static_cast<PDEVICE_OBJECT>(context);
  LockExclusive();
  // Mount stored the storage device in this stack location. Its VPB is read now, after the mount,
  // to find the volume device the file system created.
  PDEVICE_OBJECT real = IoGetCurrentIrpStackLocation(irp)->Parameters.MountVolume.DeviceObject;
  PVPB vpb = real ? real->Vpb : nullptr;
  PDEVICE_OBJECT below = nullptr;
  if (NT_SUCCESS(irp->IoStatus.Status) && vpb && vpb->DeviceObject) {
    below = IoAttachDeviceToDeviceStack(filter, vpb->DeviceObject);
  }
  if (!below) {
    // Reached when the mount or the attachment failed: this routine is the filter device's sole
    // owner, so it deletes it.
    IoDeleteDevice(filter);
  } else {
    KfsInitializeExtension(filter, below);
    auto* extension = static_cast<KeldVolumeExtension*>(filter->DeviceExtension);
    extension->RealDevice = real;
    extension->Vpb = vpb;
    // The I/O manager prepares buffers by the flags of the device it calls, so the filter must ask
    // for the same method as the volume.
    filter->Flags |= below->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO);
    // Cleared last, when the extension is complete and the device can take requests.
    filter->Flags &= ~DO_DEVICE_INITIALIZING;
  }
  Unlock();
  return PropagatePending(irp);
}

NTSTATUS KfsLoadFsCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto device = static_cast<PDEVICE_OBJECT>(context);
  auto* extension = static_cast<KeldVolumeExtension*>(device->DeviceExtension);
  if (!NT_SUCCESS(irp->IoStatus.Status)) {
    // The load failed, so the recogniser stays and the filter goes back above it. LowerDevice kept
    // its value through the detachment.
    if (IoAttachDeviceToDeviceStack(device, extension->LowerDevice)) extension->Attached = TRUE;
  } else {
    LockExclusive();
    // Linked through the device's own queue entry, so parking needs no allocation. The device may
    // still be referenced, which TakeFilterDevice checks.
    InsertTailList(&KfsDriver.Parked, &device->Queue.ListEntry);
    Unlock();
  }
  return PropagatePending(irp);
}

// A parked device nobody refers to any more, else a new one.
PDEVICE_OBJECT TakeFilterDevice() {
  PDEVICE_OBJECT device = nullptr;
  LockExclusive();
  if (!IsListEmpty(&KfsDriver.Parked)) {
    PDEVICE_OBJECT head = CONTAINING_RECORD(KfsDriver.Parked.Flink, DEVICE_OBJECT, Queue.ListEntry);
    // Just the head is tried: if it is still referenced, it stays parked and a new device is made.
    if (head->ReferenceCount == 0) {
      RemoveEntryList(&head->Queue.ListEntry);
      *static_cast<KeldVolumeExtension*>(head->DeviceExtension) = KeldVolumeExtension{};
      device = head;
    }
  }
  Unlock();
  return device ? device : KfsCreateFilterDevice();
}

NTSTATUS Mount(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_OBJECT filter = TakeFilterDevice();
  // With no device to attach, the mount itself still goes ahead, unfiltered.
  if (!filter) return KfsPassDown(device, irp);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, KfsMountCompletion, filter, TRUE, TRUE, TRUE);
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  // Written after the copy to the next location, so the file system gets its original parameters
  // while the completion routine finds the storage device here.
  location->Parameters.MountVolume.DeviceObject = location->Parameters.MountVolume.Vpb->RealDevice;
  return IoCallDriver(KfsExtensionOf(device)->LowerDevice, irp);
}

NTSTATUS LoadFileSystem(PDEVICE_OBJECT device, PIRP irp) {
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  IoCopyCurrentIrpStackLocationToNext(irp);
  // The filter steps off the recogniser's device before the load request reaches it, and
  // KfsLoadFsCompletion decides whether it returns. The pointer in LowerDevice still serves for
  // the call below.
  IoDetachDevice(extension->LowerDevice);
  extension->Attached = FALSE;
  IoSetCompletionRoutine(irp, KfsLoadFsCompletion, device, TRUE, TRUE, TRUE);
  return IoCallDriver(extension->LowerDevice, irp);
}

void PurgeMovedVolume(PIRP irp) {
  if (!KeldAcquireRundown(&KfsDriver.Table.Rundown)) return;
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  PVPB vpb = file ? file->Vpb : nullptr;
  // A file without a VPB, or with one not marked mounted, gives a null device, and PurgeVolume is
  // called with that.
  PDEVICE_OBJECT real = vpb && (vpb->Flags & VPB_MOUNTED) ? vpb->RealDevice : nullptr;
  try {
    KfsDriver.Table.PurgeVolume(real);
  } catch (...) {
  }
  KeldReleaseRundown(&KfsDriver.Table.Rundown);
}

}  // namespace

void KfsFsNotification(PDEVICE_OBJECT device, BOOLEAN active) {
  // Registrations of other kinds, such as network file systems, are ignored.
  if (device->DeviceType != FILE_DEVICE_DISK_FILE_SYSTEM) return;
  if (active) {
    LockExclusive();
    if (PDEVICE_OBJECT filter = KfsCreateFilterDevice()) {
      PDEVICE_OBJECT below = IoAttachDeviceToDeviceStack(filter, device);
      if (!below) {
        IoDeleteDevice(filter);
      } else {
        KfsInitializeExtension(filter, below);
        filter->Flags &= ~DO_DEVICE_INITIALIZING;
      }
    }
    Unlock();
    return;
  }
  LockShared();
  // `below` trails one step behind `above`, because IoDetachDevice takes the device underneath the
  // one being detached.
  for (PDEVICE_OBJECT below = device, above = device->AttachedDevice; above;
       below = above, above = above->AttachedDevice) {
    KeldVolumeExtension* extension = KfsExtensionOf(above);
    if (!extension || above == KfsDriver.ControlDevice) continue;
    IoDetachDevice(below);
    extension->Attached = FALSE;
    KfsForgetVolumeName(extension);
    // Deleted when nothing is attached on top; otherwise it is just detached and marked so.
    if (!above->AttachedDevice) IoDeleteDevice(above);
    break;
  }
  Unlock();
}

NTSTATUS KfsDispatchFsControl(PDEVICE_OBJECT device, PIRP irp) {
  if (device == KfsDriver.ControlDevice) return KfsComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  if (!extension || !extension->LowerDevice) return KfsComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  switch (location->MinorFunction) {
    case IRP_MN_MOUNT_VOLUME:
      return Mount(device, irp);
    case IRP_MN_LOAD_FILE_SYSTEM:
      return LoadFileSystem(device, irp);
    case IRP_MN_USER_FS_REQUEST:
      if (location->Parameters.FileSystemControl.FsControlCode == FSCTL_MOVE_FILE && KfsVolumeName(extension)) {
        // The purge runs before the move request goes down to the file system.
        PurgeMovedVolume(irp);
      }
      return KfsPassDown(device, irp);
    default:
      return KfsPassDown(device, irp);
  }
}

void KfsDetachAll() {
  LockExclusive();
  // Parked devices are already detached, so they are unlinked and deleted without IoDetachDevice,
  // before the walk over the driver's devices.
  while (!IsListEmpty(&KfsDriver.Parked)) {
    PDEVICE_OBJECT parked = CONTAINING_RECORD(RemoveHeadList(&KfsDriver.Parked), DEVICE_OBJECT, Queue.ListEntry);
    IoDeleteDevice(parked);
  }
  for (PDEVICE_OBJECT device = KfsDriver.DriverObject->DeviceObject; device;) {
    // Fetched first, since IoDeleteDevice may free the device that holds the link.
    PDEVICE_OBJECT next = device->NextDevice;
    KeldVolumeExtension* extension = KfsExtensionOf(device);
    if (device != KfsDriver.ControlDevice && extension) {
      // Attached is FALSE when a notification or a load request has already taken the device off
      // its stack.
      if (extension->Attached) IoDetachDevice(extension->LowerDevice);
      KfsForgetVolumeName(extension);
      IoDeleteDevice(device);
    }
    device = next;
  }
  Unlock();
}
