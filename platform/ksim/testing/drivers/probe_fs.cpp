/*
 * Answers mount, load, open and transfer requests for three kinds of device that share one
 * extension type and one dispatch table, the kind in the extension choosing the behaviour.
 * CreateControl registers a control device or a recogniser; a mount that reaches the control
 * device goes to Mount, which makes a volume and stores the storage device that Transfer later
 * calls. Handlers trace first and complete or pass on last, because the IRP is no longer theirs
 * afterwards. The entry must set fs_driver before it creates a device.
 */
#include "platform/ksim/testing/drivers/probe_fs.h"

#include <cstring>

#include "platform/ksim/testing/drivers/probe_support.h"

namespace {

enum class Kind { kControl, kRecognizer, kVolume };

struct FsExtension {
  Kind kind;
  PDEVICE_OBJECT storage;  // a volume's: the top of the storage stack it was mounted on
  bool registered;         // a control device's
};

PDRIVER_OBJECT fs_driver;
bool fast_answers;
FAST_IO_DISPATCH fast_io;

FsExtension* ExtensionOf(PDEVICE_OBJECT device) { return static_cast<FsExtension*>(device->DeviceExtension); }

// The extension is filled before IoRegisterFileSystem, because registration can bring requests to
// the device at once.
NTSTATUS CreateControl(PCWSTR name, Kind kind) {
  UNICODE_STRING text;
  RtlInitUnicodeString(&text, name);
  PDEVICE_OBJECT device;
  const NTSTATUS status =
      IoCreateDevice(fs_driver, sizeof(FsExtension), &text, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  *ExtensionOf(device) = {kind, nullptr, true};
  // The I/O manager clears this flag itself for devices made in the driver's entry, but a control
  // device made at a load request comes later and has to clear its own.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  IoRegisterFileSystem(device);
  ProbeTrace(fs_driver, ProbeText(u"register"));
  return STATUS_SUCCESS;
}

NTSTATUS Mount(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  PVPB vpb = location->Parameters.MountVolume.Vpb;
  PDEVICE_OBJECT storage = location->Parameters.MountVolume.DeviceObject;
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(vpb->RealDevice);
  // The reference can go at once, since top is merely compared as an address below and never
  // followed.
  ObDereferenceObject(top);
  ProbeTrace(fs_driver, ProbeText(storage == top ? u"mount on top" : u"mount below top"));
  PDEVICE_OBJECT volume;
  const NTSTATUS status =
      IoCreateDevice(fs_driver, sizeof(FsExtension), nullptr, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &volume);
  if (!NT_SUCCESS(status)) return ProbeComplete(irp, status);
  *ExtensionOf(volume) = {Kind::kVolume, storage, false};
  // Transfer passes the same IRP to the storage stack, so an IRP sent to the volume needs one
  // location for the volume plus all those below: over a storage device of StackSize 3 the volume
  // has 4.
  volume->StackSize = static_cast<CCHAR>(storage->StackSize + 1);
  volume->Flags |= DO_DIRECT_IO;
  volume->Vpb = vpb;
  volume->Flags &= ~DO_DEVICE_INITIALIZING;
  // Publishes the volume in the VPB before the IRP completes, so whoever waits for the mount finds
  // it there.
  vpb->DeviceObject = volume;
  return ProbeComplete(irp, STATUS_SUCCESS);
}

NTSTATUS FileSystemControl(PDEVICE_OBJECT device, PIRP irp) {
  ProbeTrace(device, IrpName(irp));
  const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  FsExtension* extension = ExtensionOf(device);
  if (extension->kind == Kind::kRecognizer) {
    if (minor == IRP_MN_MOUNT_VOLUME) {
      ProbeTrace(device, ProbeText(u"recognise"));
      return ProbeComplete(irp, STATUS_FS_DRIVER_REQUIRED);
    }
    if (minor == IRP_MN_LOAD_FILE_SYSTEM) {
      ProbeTrace(device, ProbeText(u"load"));
      const NTSTATUS status = CreateControl(u"\\Device\\ProbeFs", Kind::kControl);
      // The recogniser leaves the registration after the real control device has joined it, so a
      // failed creation leaves the recogniser registered and the load request carries the error.
      if (NT_SUCCESS(status)) {
        IoUnregisterFileSystem(device);
        // Keeps Unload from unregistering the recogniser a second time.
        extension->registered = false;
      }
      return ProbeComplete(irp, status);
    }
  }
  if (extension->kind == Kind::kControl && minor == IRP_MN_MOUNT_VOLUME) return Mount(irp);
  return ProbeComplete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS Create(PDEVICE_OBJECT device, PIRP irp) {
  ProbeText text(u"create");
  if (IoGetCurrentIrpStackLocation(irp)->Flags & SL_OPEN_PAGING_FILE) text.Add(u" paging");
  ProbeTrace(device, text);
  return ProbeComplete(irp, STATUS_SUCCESS);
}

NTSTATUS Succeed(PDEVICE_OBJECT device, PIRP irp) {
  ProbeTrace(device, IrpName(irp));
  return ProbeComplete(irp, STATUS_SUCCESS);
}

NTSTATUS Transfer(PDEVICE_OBJECT device, PIRP irp) {
  ProbeTrace(device, IrpName(irp));
  FsExtension* extension = ExtensionOf(device);
  if (extension->kind != Kind::kVolume) return ProbeComplete(irp, STATUS_INVALID_DEVICE_REQUEST);
  // The copy gives the storage device the same offset and length, untranslated. No completion
  // routine is set, so the volume does not see the result.
  IoCopyCurrentIrpStackLocationToNext(irp);
  return IoCallDriver(extension->storage, irp);
}

// FALSE makes the I/O manager send an ordinary IRP instead, so one read can trace "fast read" and
// then "read". With fast answers on, a 512-byte read gets 512 bytes of 0xF1 and Information 512; a
// write reports its full length and its data goes nowhere.
BOOLEAN FastTransfer(bool read, ULONG length, PVOID buffer, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device) {
  ProbeTrace(device, ProbeText(read ? u"fast read" : u"fast write"));
  if (!fast_answers) return FALSE;
  if (read) std::memset(buffer, kProbeFsFastByte, length);
  status->Status = STATUS_SUCCESS;
  status->Information = length;
  return TRUE;
}

BOOLEAN FastRead(PFILE_OBJECT, PLARGE_INTEGER, ULONG length, BOOLEAN, ULONG, PVOID buffer, PIO_STATUS_BLOCK status,
                 PDEVICE_OBJECT device) {
  return FastTransfer(true, length, buffer, status, device);
}

BOOLEAN FastWrite(PFILE_OBJECT, PLARGE_INTEGER, ULONG length, BOOLEAN, ULONG, PVOID buffer, PIO_STATUS_BLOCK status,
                  PDEVICE_OBJECT device) {
  return FastTransfer(false, length, buffer, status, device);
}

void Unload(PDRIVER_OBJECT driver) {
  // IoDeleteDevice takes the device off the driver's list, so the head moves on with each turn
  // until it is null.
  while (PDEVICE_OBJECT device = driver->DeviceObject) {
    if (ExtensionOf(device)->registered) IoUnregisterFileSystem(device);
    IoDeleteDevice(device);
  }
}

}  // namespace

NTSTATUS ProbeFsDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  fs_driver = driver;
  fast_answers = ProbeSetting(registry_path, u"FastIo", 0) == 1;
  const bool recognizer = ProbeSetting(registry_path, u"Recognizer", 0) == 1;
  driver->MajorFunction[IRP_MJ_CREATE] = Create;
  driver->MajorFunction[IRP_MJ_CLEANUP] = Succeed;
  driver->MajorFunction[IRP_MJ_CLOSE] = Succeed;
  driver->MajorFunction[IRP_MJ_READ] = Transfer;
  driver->MajorFunction[IRP_MJ_WRITE] = Transfer;
  driver->MajorFunction[IRP_MJ_FILE_SYSTEM_CONTROL] = FileSystemControl;
  driver->DriverUnload = Unload;
  // The driver object keeps a pointer to this table, so it has static storage; it is cleared first
  // so that routines not set here stay null.
  fast_io = {};
  fast_io.SizeOfFastIoDispatch = sizeof fast_io;
  fast_io.FastIoRead = FastRead;
  fast_io.FastIoWrite = FastWrite;
  driver->FastIoDispatch = &fast_io;
  return recognizer ? CreateControl(u"\\Device\\ProbeFsRecognizer", Kind::kRecognizer)
                    : CreateControl(u"\\Device\\ProbeFs", Kind::kControl);
}
