/*
 * Simulates a small disk whose content is one block of nonpaged pool. The entry allocates the
 * block, creates the device and stores the pointer in its extension, where Transfer finds it for
 * reads and writes. Each dispatch routine traces the request before judging it, so refused
 * requests show in the trace too, and completes it at once without pending.
 */
#include "platform/ksim/testing/drivers/fake_disk.h"

#include <cstring>

#include "platform/ksim/testing/drivers/probe_support.h"

namespace {

constexpr ULONG kStoreTag = 0x6B736944;  // "Disk"
constexpr ULONG kSector = 512;

// Owns the pool block from the end of the driver's entry until Unload frees it.
struct DiskExtension {
  UCHAR* store;
};

// The caller's bytes of a read or write, as the request carries them.
UCHAR* BufferOf(PIRP irp) {
  // The device asks for direct I/O, so an MDL is the usual case; the other two serve requests
  // built differently. The mapping can fail and return null, which Transfer checks for.
  if (irp->MdlAddress) return static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  if (irp->Flags & IRP_BUFFERED_IO) return static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  return static_cast<UCHAR*>(irp->UserBuffer);
}

NTSTATUS Transfer(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const bool read = location->MajorFunction == IRP_MJ_READ;
  // Read and Write parameters have the same layout, so the Read fields serve both directions.
  const ULONG length = location->Parameters.Read.Length;
  const LONGLONG offset = location->Parameters.Read.ByteOffset.QuadPart;
  ProbeTrace(device, IrpName(irp).Add(u" ").Add(static_cast<ULONG>(offset)).Add(u" ").Add(length));
  if (offset < 0 || offset % kSector || length % kSector) return ProbeComplete(irp, STATUS_INVALID_PARAMETER);
  // A transfer may end exactly at the disk's end: offset 65024 with length 512 reaches 65536 and
  // passes, while length 1024 reaches 66048 and is refused.
  if (offset + length > kFakeDiskBytes) return ProbeComplete(irp, STATUS_END_OF_FILE);
  UCHAR* buffer = BufferOf(irp);
  if (length && !buffer) return ProbeComplete(irp, STATUS_INSUFFICIENT_RESOURCES);
  UCHAR* sectors = static_cast<DiskExtension*>(device->DeviceExtension)->store + offset;
  if (read) {
    std::memcpy(buffer, sectors, length);
  } else {
    std::memcpy(sectors, buffer, length);
  }
  return ProbeComplete(irp, STATUS_SUCCESS, length);
}

NTSTATUS Power(PDEVICE_OBJECT device, PIRP irp) {
  ProbeTrace(device, IrpName(irp));
  // Must come before completion, while the IRP still belongs to this driver.
  PoStartNextPowerIrp(irp);
  return ProbeComplete(irp, STATUS_SUCCESS);
}

NTSTATUS Other(PDEVICE_OBJECT device, PIRP irp) {
  ProbeTrace(device, IrpName(irp));
  const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
  // Majors listed here succeed without doing anything, Plug and Play whatever its minor function;
  // the rest are refused.
  const bool known = major == IRP_MJ_CREATE || major == IRP_MJ_CLEANUP || major == IRP_MJ_CLOSE ||
                     major == IRP_MJ_PNP || major == IRP_MJ_FLUSH_BUFFERS || major == IRP_MJ_SHUTDOWN;
  return ProbeComplete(irp, known ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_REQUEST);
}

void Unload(PDRIVER_OBJECT driver) {
  while (PDEVICE_OBJECT device = driver->DeviceObject) {
    // Freed before the device, because the extension holding the pointer is deleted with it.
    ExFreePoolWithTag(static_cast<DiskExtension*>(device->DeviceExtension)->store, kStoreTag);
    IoDeleteDevice(device);
  }
}

}  // namespace

NTSTATUS FakeDiskDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  const ULONG number = ProbeSetting(registry_path, u"DiskNumber", 0);
  // The default goes in first; run after the assignments below, this loop would overwrite them.
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = Other;
  driver->MajorFunction[IRP_MJ_READ] = Transfer;
  driver->MajorFunction[IRP_MJ_WRITE] = Transfer;
  driver->MajorFunction[IRP_MJ_POWER] = Power;
  driver->DriverUnload = Unload;
  ProbeText name(u"\\Device\\Harddisk");
  // DiskNumber 1 gives "\Device\Harddisk1\DR1".
  name.Add(number).Add(u"\\DR").Add(number);
  UNICODE_STRING device_name;
  RtlInitUnicodeString(&device_name, name.text());
  // Allocated before the device, so a failed allocation leaves no device to undo; if the device
  // fails instead, the block is freed below.
  auto* store = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, kFakeDiskBytes, kStoreTag));
  if (!store) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(store, 0, kFakeDiskBytes);
  PDEVICE_OBJECT device;
  const NTSTATUS status =
      IoCreateDevice(driver, sizeof(DiskExtension), &device_name, FILE_DEVICE_DISK, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(store, kStoreTag);
    return status;
  }
  static_cast<DiskExtension*>(device->DeviceExtension)->store = store;
  // Makes the I/O manager describe read and write buffers with an MDL, the first case in BufferOf.
  device->Flags |= DO_DIRECT_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}
