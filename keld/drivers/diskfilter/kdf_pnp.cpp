/*
 * Ties the life of a filter device to its disk's plug and play requests. KdfAddDevice takes a
 * number, creates the device, attaches it and links it into the driver's list. A start goes down
 * first, then the partition is queried and the disk registered if a cache is connected; stop and
 * both kinds of removal withdraw the disk from the cache before they go down. The cache's table is
 * called only with the rundown held, Registered changes under DiskLock, and the number pool is
 * used under its mutex.
 */
#include "keld/drivers/diskfilter/kdf_pnp.h"

#include <atomic>
#include <cstring>

#include "keld/drivers/common/filter_rundown.h"
#include "keld/drivers/diskfilter/kdf_driver.h"

namespace {

constexpr ULONG kMediaCharacteristics = FILE_REMOVABLE_MEDIA | FILE_READ_ONLY_DEVICE | FILE_FLOPPY_DISKETTE;
constexpr ULONG kPartitionAnswer = 32;
// Compared with the sum of the high halves of offset and length: offset 0 with length
// 0xFFFFFFFF00000000 gives 0xFFFFFFFF, which is too large, while a 64 MB partition near the start
// gives 0.
constexpr ULONG kSizeLimit = 0xFFFFEFFF;

std::atomic_ref<BOOLEAN> Flag(BOOLEAN& flag) { return std::atomic_ref<BOOLEAN>(flag); }

KeldFilterRundown* Rundown() { return &KdfDriver.Table.Rundown; }

void GiveBackNumber(ULONG number) {
  ExAcquireFastMutex(&KdfDriver.NumbersMutex);
  KdfReturnNumber(&KdfDriver.Numbers, number);
  ExReleaseFastMutex(&KdfDriver.NumbersMutex);
}

NTSTATUS KdfStartDevice(PDEVICE_OBJECT device, PIRP irp) {
  KeldDiskExtension* disk = KdfDiskOf(device);
  // The devices below have to handle the start before they can answer the partition query.
  const NTSTATUS status = KdfForwardAndWait(device, irp);
  device->Characteristics |= disk->PassDownDevice->Characteristics & kMediaCharacteristics;
  if (!disk->Ready) {
    KdfQueryPartition(disk);
    if (KeldAcquireRundown(Rundown())) {
      KdfDriver.Table.RegisterDisk(disk);
      KIRQL irql;
      KeAcquireSpinLock(&KdfDriver.DiskLock, &irql);
      // Set after RegisterDisk, so that no read or write is offered for a disk the cache has not
      // been told of.
      Flag(disk->Registered).store(TRUE);
      KeReleaseSpinLock(&KdfDriver.DiskLock, irql);
      KeldReleaseRundown(Rundown());
    }
  }
  return KdfCompleteRequest(irp, status, irp->IoStatus.Information);
}

// Stop, removal and surprise removal: the cache drops the disk's pages, then forgets it.
void KdfUnregisterDisk(KeldDiskExtension* disk) {
  // A removal that follows a surprise removal finds the flag already clear, so the cache is not
  // told twice.
  if (!Flag(disk->Registered).load() || !KeldAcquireRundown(Rundown())) return;
  KIRQL irql;
  KeAcquireSpinLock(&KdfDriver.DiskLock, &irql);
  Flag(disk->HasCachedFiles).store(FALSE);
  // Cleared before the purge, so that new reads and writes bypass the cache while it drops the
  // pages.
  Flag(disk->Registered).store(FALSE);
  KeReleaseSpinLock(&KdfDriver.DiskLock, irql);
  KdfDriver.Table.PurgeDevice(disk->PhysicalDevice);
  KdfDriver.Table.UnregisterDisk(disk);
  KeldReleaseRundown(Rundown());
}

NTSTATUS KdfRemoveDevice(PDEVICE_OBJECT device, PIRP irp) {
  KeldDiskExtension* disk = KdfDiskOf(device);
  GiveBackNumber(disk->DiskNumber);
  const NTSTATUS status = KdfForwardAndWait(device, irp);
  IoDetachDevice(disk->PassDownDevice);
  KIRQL irql;
  KeAcquireSpinLock(&KdfDriver.DiskLock, &irql);
  RemoveEntryList(&disk->Link);
  KeReleaseSpinLock(&KdfDriver.DiskLock, irql);
  // The request is gone once completed, hence the saved status. The device is deleted last because
  // the disk extension lives in it.
  KdfCompleteRequest(irp, status, irp->IoStatus.Information);
  IoDeleteDevice(device);
  return status;
}

NTSTATUS KdfPagingPath(PDEVICE_OBJECT device, PIRP irp) {
  KeldDiskExtension* disk = KdfDiskOf(device);
  const BOOLEAN in_path = IoGetCurrentIrpStackLocation(irp)->Parameters.UsageNotification.InPath;
  KeWaitForSingleObject(&disk->PagingPathEvent, Executive, KernelMode, FALSE, nullptr);
  bool set_ahead = false;
  // The last paging file is leaving: the flag is set before the request goes down and taken back
  // below if the request fails.
  if (!in_path && disk->PagingPathCount == 1 && !(device->Flags & DO_POWER_INRUSH)) {
    device->Flags |= DO_POWER_PAGABLE;
    set_ahead = true;
  }
  const NTSTATUS status = KdfForwardAndWait(device, irp);
  if (NT_SUCCESS(status)) {
    // Only a successful request counts. Going from 0 to 1 clears the flag; going from 1 to 2
    // leaves it alone.
    disk->PagingPathCount += in_path ? 1 : -1;
    if (in_path && disk->PagingPathCount == 1) device->Flags &= ~DO_POWER_PAGABLE;
  } else if (set_ahead) {
    device->Flags &= ~DO_POWER_PAGABLE;
  }
  KeSetEvent(&disk->PagingPathEvent, IO_NO_INCREMENT, FALSE);
  return KdfCompleteRequest(irp, status, irp->IoStatus.Information);
}

}  // namespace

NTSTATUS KdfAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical_device) {
  ULONG number;
  ExAcquireFastMutex(&KdfDriver.NumbersMutex);
  const BOOLEAN numbered = KdfTakeNumber(&KdfDriver.Numbers, &number);
  ExReleaseFastMutex(&KdfDriver.NumbersMutex);
  if (!numbered) return STATUS_UNSUCCESSFUL;
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(KeldDiskExtension), nullptr, FILE_DEVICE_DISK, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) {
    GiveBackNumber(number);
    return status;
  }
  device->Flags |= DO_DIRECT_IO;
  auto* disk = static_cast<KeldDiskExtension*>(device->DeviceExtension);
  *disk = KeldDiskExtension{};
  disk->OwnDevice = device;
  KeInitializeEvent(&disk->PagingPathEvent, NotificationEvent, TRUE);
  device->Flags |= DO_POWER_PAGABLE;
  disk->ReceivedPhysicalDevice = physical_device;
  PDEVICE_OBJECT below = IoAttachDeviceToDeviceStack(device, physical_device);
  // Without a stack to sit on, the device and its number are both given back.
  if (!below) {
    IoDeleteDevice(device);
    GiveBackNumber(number);
    return STATUS_NO_SUCH_DEVICE;
  }
  disk->DiskNumber = number;
  disk->LowerDevice = below;
  disk->PassDownDevice = below;
  disk->PhysicalDevice = physical_device;
  KIRQL irql;
  KeAcquireSpinLock(&KdfDriver.DiskLock, &irql);
  InsertHeadList(&KdfDriver.Disks, &disk->Link);
  KeReleaseSpinLock(&KdfDriver.DiskLock, irql);
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// Asks the disk for its partition with a synchronous device control. If the request cannot be
// built or fails, offset, length and Ready stay as they were.
void KdfQueryPartition(KeldDiskExtension* disk) {
  disk->Characteristics = disk->PhysicalDevice->Characteristics;
  UCHAR answer[kPartitionAnswer] = {};
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io_status{};
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_DISK_GET_PARTITION_INFO, disk->PhysicalDevice, nullptr, 0, answer,
                                           sizeof answer, FALSE, &done, &io_status);
  if (!irp) return;
  NTSTATUS status = IoCallDriver(disk->PhysicalDevice, irp);
  // Only a pending request needs the wait, and its final status is then in the status block, not
  // in the call's return value.
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = io_status.Status;
  }
  if (!NT_SUCCESS(status)) return;
  // The answer starts with the offset, followed by the length, eight bytes each.
  std::memcpy(&disk->PartitionOffset, answer, 8);
  std::memcpy(&disk->PartitionLength, answer + 8, 8);
  const ULONG high_sum = static_cast<ULONG>(static_cast<ULONG64>(disk->PartitionOffset) >> 32) +
                         static_cast<ULONG>(static_cast<ULONG64>(disk->PartitionLength) >> 32);
  disk->Ready = high_sum < kSizeLimit ? TRUE : FALSE;
}

NTSTATUS KdfDispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  KeldDiskExtension* disk = KdfDiskOf(device);
  if (!disk || !disk->PassDownDevice) return KdfPassDown(device, irp);
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  switch (location->MinorFunction) {
    case IRP_MN_START_DEVICE:
      return KdfStartDevice(device, irp);
    case IRP_MN_REMOVE_DEVICE:
      // The cache lets go of the disk first, while the extension and the stack below still exist.
      KdfUnregisterDisk(disk);
      return KdfRemoveDevice(device, irp);
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_STOP_DEVICE:
      KdfUnregisterDisk(disk);
      return KdfPassDown(device, irp);
    case IRP_MN_DEVICE_USAGE_NOTIFICATION:
      if (location->Parameters.UsageNotification.Type == DeviceUsageTypePaging) return KdfPagingPath(device, irp);
      return KdfPassDown(device, irp);
    default:
      return KdfPassDown(device, irp);
  }
}

NTSTATUS KdfDispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  KeldDiskExtension* disk = KdfDiskOf(device);
  // Has to come before the request is completed or passed on, while the current location is still
  // this driver's.
  PoStartNextPowerIrp(irp);
  if (!disk || !disk->PassDownDevice) return KdfCompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(disk->PassDownDevice, irp);
}
