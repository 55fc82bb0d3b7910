/*
 * Connects the disk filter to the cache and cuts it off again. A connect request brings the
 * cache's table of entries, which is kept in KdfDriver.Table, and takes back KdfFilterEntry,
 * through which traffic is later disconnected, held or released. The rundown in the kept table
 * counts calls into the cache, and the hold flag and event park requests that come through
 * KdfWaitWhileHeld.
 */
#include "keld/drivers/diskfilter/kdf_connect.h"

#include <atomic>
#include <cstring>

#include "keld/drivers/common/filter_rundown.h"
#include "keld/drivers/diskfilter/kdf_driver.h"

namespace {

std::atomic_ref<BOOLEAN> Flag(BOOLEAN& flag) { return std::atomic_ref<BOOLEAN>(flag); }

KeldDiskExtension* FromLink(PLIST_ENTRY link) { return CONTAINING_RECORD(link, KeldDiskExtension, Link); }

// Registers every ready disk not yet registered; the cache's entry must not block.
void RegisterReadyDisks() {
  KIRQL irql;
  KeAcquireSpinLock(&KdfDriver.DiskLock, &irql);
  for (PLIST_ENTRY link = KdfDriver.Disks.Flink; link != &KdfDriver.Disks; link = link->Flink) {
    KeldDiskExtension* disk = FromLink(link);
    if (!disk->Ready || Flag(disk->Registered).load()) continue;
    KdfDriver.Table.RegisterDisk(disk);
    Flag(disk->Registered).store(TRUE);
  }
  KeReleaseSpinLock(&KdfDriver.DiskLock, irql);
}

void Release() {
  Flag(KdfDriver.HoldFlag).store(FALSE);
  KeSetEvent(&KdfDriver.HoldEvent, IO_NO_INCREMENT, FALSE);
}

}  // namespace

NTSTATUS KdfConnect(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  if (location->Parameters.DeviceIoControl.IoControlCode != IOCTL_KELD_CONNECT_DISK_FILTER) {
    return KdfPassDown(device, irp);
  }
  if (location->Parameters.DeviceIoControl.InputBufferLength != sizeof(KeldDiskFilterTable) ||
      location->Parameters.DeviceIoControl.OutputBufferLength != sizeof(KeldFilterEntry)) {
    return KdfCompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE);
  }
  std::memcpy(&KdfDriver.Table, irp->AssociatedIrp.SystemBuffer, sizeof KdfDriver.Table);
  const KeldFilterEntry entry = KdfFilterEntry;
  // Buffered I/O uses one system buffer for input and output, so the table has to be copied out
  // before the entry overwrites its first 8 bytes.
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &entry, sizeof entry);
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = sizeof entry;
  if (KdfDriver.Table.Version == KELD_DISK_FILTER_TABLE_VERSION) {
    KeldFilterRundown* rundown = &KdfDriver.Table.Rundown;
    KeldStartRundown(rundown);
    if (KeldAcquireRundown(rundown)) {
      RegisterReadyDisks();
      KeldReleaseRundown(rundown);
    }
  } else {
    KdfDriver.Table.Rundown.Active = FALSE;  // never calls a cache it does not know
  }
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

void KdfFilterEntry(BOOLEAN disconnect, BOOLEAN release) {
  if (disconnect) {
    KIRQL irql;
    KeAcquireSpinLock(&KdfDriver.DiskLock, &irql);
    for (PLIST_ENTRY link = KdfDriver.Disks.Flink; link != &KdfDriver.Disks; link = link->Flink) {
      // With the mark cleared, the next connect registers the disk again.
      Flag(FromLink(link)->Registered).store(FALSE);
      Flag(FromLink(link)->HasCachedFiles).store(FALSE);
    }
    KeReleaseSpinLock(&KdfDriver.DiskLock, irql);
    // This can wait for calls still inside the cache, so it comes after the spin lock is dropped.
    // Held requests are let go only once the count has drained.
    KeldEndRundown(&KdfDriver.Table.Rundown);
    Release();
  } else if (release) {
    Release();
  } else {
    // The event first: a request that sees the flag then finds the event cleared.
    KeClearEvent(&KdfDriver.HoldEvent);
    Flag(KdfDriver.HoldFlag).store(TRUE);
  }
}

void KdfWaitWhileHeld() {
  // At DISPATCH_LEVEL a thread cannot block, so such a request goes on even while the hold is set.
  if (Flag(KdfDriver.HoldFlag).load() && KeGetCurrentIrql() < DISPATCH_LEVEL) {
    KeWaitForSingleObject(&KdfDriver.HoldEvent, Executive, KernelMode, FALSE, nullptr);
  }
}
