/*
 * Sets up the filter driver and routes requests through it: a dispatch routine finds the device's
 * extension, may tell the cache through KfsDriver.Table, and sends the request on to LowerDevice.
 * Calls into that table sit between KeldAcquireRundown and KeldReleaseRundown, and exceptions from
 * them are swallowed, so the cache cannot break a file operation by raising. Reports also wait for
 * the volume's DOS name, which the first watched successful open publishes. KfsDriverEntry must
 * run first, because KfsExtensionOf recognises devices by the driver object stored there.
 */
#include "keld/drivers/fsfilter/kfs_driver.h"

#include "keld/drivers/common/filter_rundown.h"
#include "keld/drivers/fsfilter/kfs_connect.h"
#include "keld/drivers/fsfilter/kfs_fast_io.h"
#include "keld/drivers/fsfilter/kfs_mount.h"
#include "keld/drivers/fsfilter/kfs_paging_files.h"

KfsDriverData KfsDriver;

namespace {

// The CloseRequest answer that asks for CloseDone as well, once the file system has finished the
// close.
constexpr ULONG kCloseDoneWanted = 3;
// Stands in for the answer when CloseRequest raises; as it differs from 3, the close passes
// without a completion routine.
constexpr ULONG kNoCache = 5;

KeldFilterRundown* Rundown() { return &KfsDriver.Table.Rundown; }

bool IsControl(PDEVICE_OBJECT device) { return device == KfsDriver.ControlDevice; }

// A completion routine that lets completion continue must carry the pending mark up to its own
// stack location, or the caller's view of STATUS_PENDING and the IRP would disagree.
NTSTATUS PropagatePending(PIRP irp) {
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  return STATUS_SUCCESS;
}

// STATUS_MORE_PROCESSING_REQUIRED stops the completion here, so KfsDispatchCreate owns the IRP
// again and must complete it itself.
NTSTATUS Signal(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// What a successful open tells: the paging files, the volume's DOS name, the cache.
void KfsOpenDone(PDEVICE_OBJECT device, PIRP irp) {
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  PFILE_OBJECT file = location->FileObject;
  // Recording needs neither a volume name nor a connected cache, so it comes before both tests.
  if (location->Flags & SL_OPEN_PAGING_FILE) KfsRecordPagingFile(file);
  if (extension && !KfsVolumeName(extension) && file && file->DeviceObject) {
    UNICODE_STRING name{};
    try {
      if (!NT_SUCCESS(IoVolumeDeviceToDosName(file->DeviceObject, &name))) name = UNICODE_STRING{};
    } catch (...) {
      name = UNICODE_STRING{};
    }
    // Another open may have learned the name meanwhile: its copy stays, this one goes.
    if (name.Buffer && (name.Length == 0 || !KfsPublishVolumeName(extension, name))) ExFreePool(name.Buffer);
  }
  // Read back from the extension, since the name in force may be the one another open published.
  PUNICODE_STRING volume_name = KfsVolumeName(extension);
  if (volume_name && KeldAcquireRundown(Rundown())) {
    // At DISPATCH_LEVEL or above the report is dropped, but the rundown taken above is still
    // released.
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
      try {
        KfsDriver.Table.FileOpened(location, extension->LowerDevice, volume_name);
      } catch (...) {
      }
    }
    KeldReleaseRundown(Rundown());
  }
}

NTSTATUS KfsDispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  if (IsControl(device)) return KfsComplete(irp, STATUS_SUCCESS, 1);
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  if (!extension || !extension->LowerDevice) return KfsComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  const bool paging = (IoGetCurrentIrpStackLocation(irp)->Flags & SL_OPEN_PAGING_FILE) != 0;
  // Without a connected cache an ordinary open has no one to be reported to and passes without a
  // wait. Paging-file opens are still watched, because they fill the table the cache asks for
  // later.
  if (!paging && !KeldRundownActive(&KfsDriver.Table.Rundown)) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extension->LowerDevice, irp);
  }
  // Waited for here, at PASSIVE_LEVEL, so an open the file system completes at
  // DISPATCH_LEVEL is still reported.
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  // Signal is wanted on success, error and cancel alike: the event lives in this stack frame, so
  // the routine must not return before Signal has run.
  IoSetCompletionRoutine(irp, Signal, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(extension->LowerDevice, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  // Saved before IoCompleteRequest, after which the IRP may no longer exist.
  const NTSTATUS status = irp->IoStatus.Status;
  // An exact comparison, narrower than NT_SUCCESS: STATUS_REPARSE, for instance, is a success code
  // although no file was opened.
  if (status == STATUS_SUCCESS) KfsOpenDone(device, irp);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The rundown is acquired afresh here instead of being held since KfsDispatchClose, so a cache
// that disconnected while the close was below is not called.
NTSTATUS KfsCloseCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  if (irp->IoStatus.Status == STATUS_SUCCESS && KfsVolumeName(extension) && KeldAcquireRundown(Rundown())) {
    try {
      KfsDriver.Table.CloseDone(IoGetCurrentIrpStackLocation(irp));
    } catch (...) {
    }
    KeldReleaseRundown(Rundown());
  }
  return PropagatePending(irp);
}

// Asks the cache before the file system sees the close; the answer decides whether the completion
// is watched too. An answer of 3 installs KfsCloseCompletion, while 5 or another value skips this
// stack location.
NTSTATUS KfsDispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  if (IsControl(device)) return KfsComplete(irp, STATUS_SUCCESS, 0);
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  if (!extension || !extension->LowerDevice) return KfsComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  bool report = false;
  if (KfsVolumeName(extension) && KeldAcquireRundown(Rundown())) {
    ULONG answer;
    try {
      answer = KfsDriver.Table.CloseRequest(IoGetCurrentIrpStackLocation(irp));
    } catch (...) {
      answer = kNoCache;
    }
    report = answer == kCloseDoneWanted;
    KeldReleaseRundown(Rundown());
  }
  if (report) {
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, KfsCloseCompletion, nullptr, TRUE, TRUE, TRUE);
  } else {
    IoSkipCurrentIrpStackLocation(irp);
  }
  return IoCallDriver(extension->LowerDevice, irp);
}

NTSTATUS KfsDispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  if (IsControl(device)) return KfsComplete(irp, STATUS_SUCCESS, 0);
  return KfsPassDown(device, irp);
}

NTSTATUS KfsDispatchFlush(PDEVICE_OBJECT device, PIRP irp) {
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  // Starts as success so that an unnamed volume, an inactive rundown or an exception leaves the
  // flush to the file system.
  NTSTATUS written = STATUS_SUCCESS;
  if (KfsVolumeName(extension) && KeldAcquireRundown(Rundown())) {
    try {
      written = KfsDriver.Table.FlushFile(device, irp);
    } catch (...) {
    }
    KeldReleaseRundown(Rundown());
  }
  // The caller learns that the cache could not write the file's pages; the cache's other
  // answers (not running) leave the flush to the file system.
  if (NT_ERROR(written) && written != STATUS_INVALID_DEVICE_STATE) {
    // NT_ERROR covers the error severity alone, so a warning status from the cache still lets the
    // flush go down.
    return KfsComplete(irp, written, 0);
  }
  return KfsPassDown(device, irp);
}

NTSTATUS KfsRenameCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  // The name doubles as the success flag: a failed rename leaves it null and nothing is reported.
  // NT_SUCCESS accepts informational codes such as 0x104 but not warnings.
  PUNICODE_STRING volume_name = NT_SUCCESS(irp->IoStatus.Status) ? KfsVolumeName(extension) : nullptr;
  if (volume_name && KeldAcquireRundown(Rundown())) {
    try {
      KfsDriver.Table.RenameDone(irp, volume_name);
    } catch (...) {
    }
    KeldReleaseRundown(Rundown());
  }
  return PropagatePending(irp);
}

NTSTATUS KfsDispatchSetInformation(PDEVICE_OBJECT device, PIRP irp) {
  if (IsControl(device)) return KfsComplete(irp, STATUS_SUCCESS, 1);
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  if (!extension || !extension->LowerDevice) return KfsComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  // Renames need their outcome, hence a copied stack location with a completion routine; other
  // classes reuse this location and are not seen again.
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.SetFile.FileInformationClass == FileRenameInformation) {
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, KfsRenameCompletion, nullptr, TRUE, TRUE, TRUE);
  } else {
    IoSkipCurrentIrpStackLocation(irp);
  }
  return IoCallDriver(extension->LowerDevice, irp);
}

// The machine unloads its drivers at shut-down: the filter takes its devices off the
// stacks it joined and lets go of what it holds.
void KfsUnload(PDRIVER_OBJECT driver) {
  // Comes first, so that no file system registering now gets a new filter device while
  // KfsDetachAll removes the old ones.
  IoUnregisterFsRegistrationChange(driver, KfsFsNotification);
  KfsDetachAll();
  if (KfsDriver.ControlDevice) IoDeleteDevice(KfsDriver.ControlDevice);
  KfsDriver.ControlDevice = nullptr;
  // The driver object lets go of the table before its memory is freed.
  driver->FastIoDispatch = nullptr;
  KfsFreeFastIo(KfsDriver.FastIo);
  KfsDriver.FastIo = nullptr;
  KfsFreePagingFiles();
  // Last, because KfsDetachAll above still takes this resource.
  ExDeleteResourceLite(&KfsDriver.Resource);
}

}  // namespace

NTSTATUS KfsDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  KfsDriver = KfsDriverData{};
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\KeldFsf");
  PDEVICE_OBJECT control = nullptr;
  NTSTATUS status =
      IoCreateDevice(driver, sizeof(KeldVolumeExtension), &name, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &control);
  if (!NT_SUCCESS(status)) return status;
  // The default for every major function; the assignments below replace it where the filter has
  // something to do.
  for (PDRIVER_DISPATCH& routine : driver->MajorFunction) routine = KfsPassDown;
  driver->MajorFunction[IRP_MJ_CREATE] = KfsDispatchCreate;
  driver->MajorFunction[IRP_MJ_CLOSE] = KfsDispatchClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = KfsDispatchCleanup;
  driver->MajorFunction[IRP_MJ_FLUSH_BUFFERS] = KfsDispatchFlush;
  driver->MajorFunction[IRP_MJ_SET_INFORMATION] = KfsDispatchSetInformation;
  driver->MajorFunction[IRP_MJ_FILE_SYSTEM_CONTROL] = KfsDispatchFsControl;
  // The connection codes arrive as internal controls. Ordinary device controls keep KfsPassDown,
  // which refuses them on the control device.
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = KfsConnect;
  KfsDriver.FastIo = KfsCreateFastIo();
  if (!KfsDriver.FastIo) {
    IoDeleteDevice(control);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  driver->FastIoDispatch = KfsDriver.FastIo;
  // The list, the resource and the driver object must be ready before the registration below,
  // which may call KfsFsNotification at once for file systems already present.
  InitializeListHead(&KfsDriver.Parked);
  ExInitializeResourceLite(&KfsDriver.Resource);
  KfsDriver.DriverObject = driver;
  KfsDriver.ControlDevice = control;
  auto* extension = static_cast<KeldVolumeExtension*>(control->DeviceExtension);
  *extension = KeldVolumeExtension{};
  // A valid Size makes KfsExtensionOf accept the control device, while its Marker stays 0 and so
  // makes KfsPassDown refuse its requests.
  extension->Size = sizeof(KeldVolumeExtension);
  KfsDriver.Table.Kind = KELD_FS_FILTER_TABLE_KIND;
  driver->DriverUnload = KfsUnload;
  control->Flags &= ~DO_DEVICE_INITIALIZING;
  status = IoRegisterFsRegistrationChange(driver, KfsFsNotification);
  if (!NT_SUCCESS(status)) {
    ExDeleteResourceLite(&KfsDriver.Resource);
    driver->FastIoDispatch = nullptr;
    KfsFreeFastIo(KfsDriver.FastIo);
    IoDeleteDevice(control);
    return status;
  }
  // A failure here does not stop the driver: without a table, paging-file opens are simply not
  // recorded.
  KfsReadPagingFiles();
  return STATUS_SUCCESS;
}

KeldVolumeExtension* KfsExtensionOf(PDEVICE_OBJECT device) {
  // Ownership is checked before the extension is read, since another driver's extension has its
  // own layout. A device fresh from KfsCreateFilterDevice has Size 0 and gives null until
  // KfsInitializeExtension runs.
  if (!device || device->DriverObject != KfsDriver.DriverObject || !device->DeviceExtension) return nullptr;
  auto* extension = static_cast<KeldVolumeExtension*>(device->DeviceExtension);
  if (extension->Size != sizeof(KeldVolumeExtension)) return nullptr;
  if (extension->Marker != KFS_FILTER_MARKER && device != KfsDriver.ControlDevice) return nullptr;
  return extension;
}

NTSTATUS KfsComplete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Returns the argument, not the IRP's field, because the IRP may be gone after completion.
  return status;
}

NTSTATUS KfsPassDown(PDEVICE_OBJECT device, PIRP irp) {
  KeldVolumeExtension* extension = KfsExtensionOf(device);
  // The marker test turns the control device away: it has an extension but nothing below it.
  if (!extension || extension->Marker != KFS_FILTER_MARKER || !extension->LowerDevice) {
    return KfsComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(extension->LowerDevice, irp);
}

PDEVICE_OBJECT KfsCreateFilterDevice() {
  PDEVICE_OBJECT device = nullptr;
  if (!NT_SUCCESS(IoCreateDevice(KfsDriver.DriverObject, sizeof(KeldVolumeExtension), nullptr,
                                 FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &device))) {
    return nullptr;
  }
  *static_cast<KeldVolumeExtension*>(device->DeviceExtension) = KeldVolumeExtension{};
  // DO_DEVICE_INITIALIZING is still set; the caller clears it once the device is attached and its
  // extension filled.
  return device;
}

// Comes after the attachment, as `lower` is what IoAttachDeviceToDeviceStack returned. The name
// fields are not reset, so the extension must already be zeroed.
void KfsInitializeExtension(PDEVICE_OBJECT device, PDEVICE_OBJECT lower) {
  auto* extension = static_cast<KeldVolumeExtension*>(device->DeviceExtension);
  extension->Marker = KFS_FILTER_MARKER;
  extension->Size = sizeof(KeldVolumeExtension);
  extension->LowerDevice = lower;
  extension->Attached = TRUE;
  KeInitializeSpinLock(&extension->NameLock);
}

PUNICODE_STRING KfsVolumeName(KeldVolumeExtension* extension) {
  // Exchanging 0 for 0 changes nothing: it is an atomic read with a barrier, so a caller that sees
  // the flag also sees the complete DosName.
  if (!extension || !InterlockedCompareExchange(&extension->NamePublished, 0, 0)) return nullptr;
  return &extension->DosName;
}

bool KfsPublishVolumeName(KeldVolumeExtension* extension, const UNICODE_STRING& name) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->NameLock, &irql);
  const bool first = !KfsVolumeName(extension);
  if (first) {
    extension->DosName = name;
    // Set after the name is stored; the other order would show lock-free readers a half-written
    // name.
    InterlockedExchange(&extension->NamePublished, 1);
  }
  KeReleaseSpinLock(&extension->NameLock, irql);
  return first;
}

void KfsForgetVolumeName(KeldVolumeExtension* extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->NameLock, &irql);
  // The lock covers taking the buffer out of the extension, so a second call finds a null buffer
  // and frees nothing.
  const UNICODE_STRING name = extension->DosName;
  extension->DosName = UNICODE_STRING{};
  InterlockedExchange(&extension->NamePublished, 0);
  KeReleaseSpinLock(&extension->NameLock, irql);
  // Freed at the caller's level: the system's buffer may be paged.
  if (name.Buffer) ExFreePool(name.Buffer);
}
