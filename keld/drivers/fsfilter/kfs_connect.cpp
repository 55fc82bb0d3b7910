/*
 * Answers the cache's two requests to the control device: one swaps the cache's function table for
 * this filter's entry and opens the rundown, the other hands over the paging-file table. Other
 * devices and codes go to KfsPassDown. Input and answer share the system buffer, so the input is
 * copied out before the answer is written.
 */
#include "keld/drivers/fsfilter/kfs_connect.h"

#include <cstring>

#include "keld/drivers/common/filter_rundown.h"
#include "keld/drivers/fsfilter/kfs_driver.h"

NTSTATUS KfsConnect(PDEVICE_OBJECT device, PIRP irp) {
  // Only the control device takes the connection codes.
  if (device != KfsDriver.ControlDevice) return KfsPassDown(device, irp);
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const ULONG input = location->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG output = location->Parameters.DeviceIoControl.OutputBufferLength;
  switch (location->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KELD_CONNECT_FS_FILTER: {
      if (input != sizeof(KeldFsFilterTable) || output != sizeof(KeldFilterEntry)) {
        return KfsComplete(irp, STATUS_INVALID_BUFFER_SIZE, 0);
      }
      std::memcpy(&KfsDriver.Table, irp->AssociatedIrp.SystemBuffer, sizeof KfsDriver.Table);
      const KeldFilterEntry entry = KfsFilterEntry;
      std::memcpy(irp->AssociatedIrp.SystemBuffer, &entry, sizeof entry);
      // Started once the table is fully copied: from here on dispatch routines may acquire the
      // rundown and call through its pointers.
      KeldStartRundown(&KfsDriver.Table.Rundown);
      return KfsComplete(irp, STATUS_SUCCESS, sizeof entry);
    }
    case IOCTL_KELD_GET_PAGING_FILES: {
      if (output != sizeof(KeldPagingFilesAnswer)) return KfsComplete(irp, STATUS_INVALID_BUFFER_SIZE, 0);
      KeldPagingFilesAnswer answer{};
      answer.Count = KfsDriver.PagingFileCount;
      // The cache receives a pointer to the filter's own table, so later recordings show through
      // it.
      answer.Table = KfsDriver.PagingFiles;
      std::memcpy(irp->AssociatedIrp.SystemBuffer, &answer, sizeof answer);
      return KfsComplete(irp, STATUS_SUCCESS, sizeof answer);
    }
    default:
      return KfsPassDown(device, irp);
  }
}

// Both flags are ignored: either way the rundown ends.
void KfsFilterEntry(BOOLEAN, BOOLEAN) { KeldEndRundown(&KfsDriver.Table.Rundown); }
