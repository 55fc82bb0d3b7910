/*
 * Sets up the driver and routes its requests. KdfDriverEntry fills the single KdfDriver state and
 * the dispatch table, through which requests then arrive. A read or write first waits out a hold,
 * is then offered to the cache if its disk is registered and the rundown can be acquired, and goes
 * to the device below unless the cache keeps it. Requests without a routine of their own go
 * straight down.
 */
#include "keld/drivers/diskfilter/kdf_driver.h"

#include <atomic>

#include "keld/drivers/common/filter_rundown.h"
#include "keld/drivers/diskfilter/kdf_connect.h"
#include "keld/drivers/diskfilter/kdf_pnp.h"

KdfDriverData KdfDriver;

namespace {

NTSTATUS KdfDispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return KdfCompleteRequest(irp, STATUS_SUCCESS); }

// The machine unloads its drivers at shut-down without removing the disk stacks: the
// filter leaves them as it found them, and its control device goes.
void KdfUnload(PDRIVER_OBJECT) {
  while (!IsListEmpty(&KdfDriver.Disks)) {
    KeldDiskExtension* disk = CONTAINING_RECORD(KdfDriver.Disks.Flink, KeldDiskExtension, Link);
    RemoveEntryList(&disk->Link);
    IoDetachDevice(disk->PassDownDevice);
    IoDeleteDevice(disk->OwnDevice);
  }
  if (KdfDriver.ControlDevice) IoDeleteDevice(KdfDriver.ControlDevice);
  KdfDriver.ControlDevice = nullptr;
}

// Stops the completion here, so the request belongs to KdfForwardAndWait again and its caller must
// complete it a second time.
NTSTATUS KdfForwarded(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

NTSTATUS KdfDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  KdfDriver = KdfDriverData{};
  KdfDriver.DriverObject = driver;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\KeldDf");
  // The extension size of 0 leaves this device without an extension, which is how the dispatch
  // routines tell it from a disk.
  const NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &KdfDriver.ControlDevice);
  // The default goes into every slot first; done later it would overwrite the special routines.
  for (PDRIVER_DISPATCH& routine : driver->MajorFunction) routine = KdfPassDown;
  driver->MajorFunction[IRP_MJ_CREATE] = KdfDispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = KdfDispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = KdfDispatchCreateClose;
  driver->MajorFunction[IRP_MJ_READ] = KdfDispatchReadWrite;
  driver->MajorFunction[IRP_MJ_WRITE] = KdfDispatchReadWrite;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = KdfConnect;
  driver->MajorFunction[IRP_MJ_PNP] = KdfDispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = KdfDispatchPower;
  driver->DriverExtension->AddDevice = KdfAddDevice;
  driver->DriverUnload = KdfUnload;
  KeInitializeSpinLock(&KdfDriver.DiskLock);
  InitializeListHead(&KdfDriver.Disks);
  KeInitializeEvent(&KdfDriver.HoldEvent, NotificationEvent, TRUE);
  KdfInitializeNumberPool(&KdfDriver.Numbers);
  ExInitializeFastMutex(&KdfDriver.NumbersMutex);
  KdfDriver.Table.Kind = KELD_DISK_FILTER_TABLE_KIND;
  // Opens are refused while this flag is set, so it is cleared after the lock, list, event and
  // pool are ready.
  if (NT_SUCCESS(status)) KdfDriver.ControlDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  return status;
}

KeldDiskExtension* KdfDiskOf(PDEVICE_OBJECT device) {
  return device ? static_cast<KeldDiskExtension*>(device->DeviceExtension) : nullptr;
}

NTSTATUS KdfCompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS KdfPassDown(PDEVICE_OBJECT device, PIRP irp) {
  KeldDiskExtension* disk = KdfDiskOf(device);
  if (!disk || !disk->PassDownDevice) return KdfCompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(disk->PassDownDevice, irp);
}

NTSTATUS KdfForwardAndWait(PDEVICE_OBJECT device, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, KdfForwarded, &done, TRUE, TRUE, TRUE);
  // Any other answer means the completion routine has already run; the event is on this stack, so
  // a pending request must be waited for.
  if (IoCallDriver(KdfDiskOf(device)->PassDownDevice, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  return irp->IoStatus.Status;
}

NTSTATUS KdfDispatchReadWrite(PDEVICE_OBJECT device, PIRP irp) {
  KeldDiskExtension* disk = KdfDiskOf(device);
  if (!disk || !disk->PassDownDevice) return KdfCompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
  KdfWaitWhileHeld();
  KeldFilterRundown* rundown = &KdfDriver.Table.Rundown;
  // The flag says that the cache knows this disk; the rundown keeps a disconnect from finishing
  // during the call.
  if (std::atomic_ref<BOOLEAN>(disk->Registered).load(std::memory_order_acquire) && KeldAcquireRundown(rundown)) {
    const bool read = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_READ;
    const NTSTATUS status = read ? KdfDriver.Table.Read(disk, irp) : KdfDriver.Table.Write(disk, irp);
    KeldReleaseRundown(rundown);
    // Pending means the cache has taken the request, which must not be touched again. Any other
    // answer sends it down, after the rundown is released.
    if (status == STATUS_PENDING) return STATUS_PENDING;
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(disk->PassDownDevice, irp);
}
