/*
 * Traces each request on its way down and, except for power requests, on its way up, through
 * filter devices on disks and optionally on file-system control devices. AddDevice and
 * FileSystemChanged both attach through Attach; Dispatch passes requests on and Completed traces
 * their return. A device's lower pointer is null once it has left its stack, which tells Remove
 * that no detach is due. Devices are deleted directly, without counting requests, so the order of
 * steps in Dispatch and DetachDevice decides when a device may go.
 */
#include "platform/ksim/testing/drivers/stack_probe.h"

#include "platform/ksim/testing/drivers/probe_support.h"

namespace {

struct ProbeExtension {
  PDEVICE_OBJECT lower;
  bool file_system;  // attached to a file system's control device
};

PDRIVER_OBJECT probe_driver;
// Remembers whether the entry asked for registration callbacks, so Unload undoes just what was set
// up.
bool following;
FAST_IO_DISPATCH fast_io;

ProbeExtension* ExtensionOf(PDEVICE_OBJECT device) { return static_cast<ProbeExtension*>(device->DeviceExtension); }

void Remove(PDEVICE_OBJECT device) {
  // A device that was parked or detached by the callback has no lower device left and is simply
  // deleted.
  if (PDEVICE_OBJECT lower = ExtensionOf(device)->lower) IoDetachDevice(lower);
  IoDeleteDevice(device);
}

NTSTATUS Completed(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  ProbeTrace(device, ProbeText(u"done ").Add(IrpName(irp).text()));
  // Needed because completion continues upwards: the pending bit must reach this driver's own
  // location too.
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  return STATUS_CONTINUE_COMPLETION;
}

NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  ProbeTrace(device, IrpName(irp));
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  // Kept in a local because the load path below clears the field, yet the request must still go to
  // that device.
  const PDEVICE_OBJECT lower = ExtensionOf(device)->lower;
  if (location->MajorFunction == IRP_MJ_POWER) {
    // Must precede the skip, while the current location still belongs to this driver. Power
    // requests get no completion routine, so no "done power" is traced.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(lower, irp);
  }
  // Decided before the call, since the IRP may be completed and freed by the time it returns.
  const bool removal = location->MajorFunction == IRP_MJ_PNP && location->MinorFunction == IRP_MN_REMOVE_DEVICE;
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, Completed, nullptr, TRUE, TRUE, TRUE);
  if (location->MajorFunction == IRP_MJ_FILE_SYSTEM_CONTROL && location->MinorFunction == IRP_MN_MOUNT_VOLUME) {
    // The next location was copied above, so the file system keeps the original parameter and this
    // change shows only in the probe's own location.
    location->Parameters.MountVolume.DeviceObject = location->Parameters.MountVolume.Vpb->RealDevice;
  }
  if (location->MajorFunction == IRP_MJ_FILE_SYSTEM_CONTROL && location->MinorFunction == IRP_MN_LOAD_FILE_SYSTEM) {
    // The recogniser below is about to be replaced: the probe's device leaves its stack
    // now and stays parked (the request still passes through it) until the unload.
    IoDetachDevice(lower);
    // When the recogniser then unregisters inside the call below, FileSystemChanged no longer
    // finds this device in the stack, so it is not deleted while its completion routine is still
    // due.
    ExtensionOf(device)->lower = nullptr;
  }
  const NTSTATUS status = IoCallDriver(lower, irp);
  // Runs after the request has gone down, so the device still exists for the call and for a
  // completion made during it.
  if (removal) Remove(device);
  return status;
}

NTSTATUS Attach(PDEVICE_OBJECT target, ULONG type, bool file_system) {
  PDEVICE_OBJECT device;
  const NTSTATUS status = IoCreateDevice(probe_driver, sizeof(ProbeExtension), nullptr, type, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(device, target);
  if (!lower) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  *ExtensionOf(device) = {lower, file_system};
  // Takes over the buffering method of the device below, because the I/O manager looks at the top
  // device's flags when it prepares a buffer.
  device->Flags |= lower->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO);
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  ProbeTrace(driver, ProbeText(u"add"));
  return Attach(pdo, FILE_DEVICE_DISK, false);
}

void FileSystemChanged(PDEVICE_OBJECT control, BOOLEAN active) {
  if (active) {
    ProbeTrace(probe_driver, ProbeText(u"follow"));
    Attach(control, FILE_DEVICE_DISK_FILE_SYSTEM, true);
    return;
  }
  ProbeTrace(probe_driver, ProbeText(u"unfollow"));
  // Searches upwards from the control device, past any other driver's filters. A parked device is
  // no longer in this chain, so the search passes it by.
  for (PDEVICE_OBJECT device = control->AttachedDevice; device; device = device->AttachedDevice) {
    if (device->DriverObject == probe_driver) {
      Remove(device);
      return;
    }
  }
}

// The device below is going away. A disk filter's device leaves the stack and is deleted
// when the removal passing through it returns; a file-system filter's goes at once.
void DetachDevice(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  ProbeTrace(probe_driver, ProbeText(u"detach"));
  IoDetachDevice(target);
  // Tells the later Remove that the detach is done; for a disk that Remove comes from Dispatch,
  // after the removal returns.
  ExtensionOf(source)->lower = nullptr;
  if (ExtensionOf(source)->file_system) IoDeleteDevice(source);
}

void Unload(PDRIVER_OBJECT driver) {
  // Stops the callbacks before the loop, so no device is attached while the list is emptied,
  // parked devices included.
  if (following) IoUnregisterFsRegistrationChange(driver, FileSystemChanged);
  while (PDEVICE_OBJECT device = driver->DeviceObject) Remove(device);
}

}  // namespace

NTSTATUS StackProbeDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  probe_driver = driver;
  ProbeTrace(driver, ProbeText(u"entry"));
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = Dispatch;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  fast_io = {};
  fast_io.SizeOfFastIoDispatch = sizeof fast_io;
  fast_io.FastIoDetachDevice = DetachDevice;
  driver->FastIoDispatch = &fast_io;
  // Read before registering, and registration comes last: callbacks may arrive during that call
  // and attach devices whose requests need the dispatch table.
  following = ProbeSetting(registry_path, u"FollowFileSystems", 0) == 1;
  if (following) return IoRegisterFsRegistrationChange(driver, FileSystemChanged);
  return STATUS_SUCCESS;
}
