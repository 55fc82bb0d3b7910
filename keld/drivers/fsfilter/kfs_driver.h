// KeldFsf, the file-system filter: its driver-wide state, entry and dispatch routines.
// It watches successful opens, closes, flushes, renames and move-file requests on their
// way down and reports them to the cache; everything else passes unchanged.
#pragma once

#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/kernel.h"

constexpr USHORT KFS_FILTER_MARKER = 0x1234;

// One per filter device (the control device's has marker 0).
struct KeldVolumeExtension {
  USHORT Marker;
  USHORT Size;
  PDEVICE_OBJECT LowerDevice;  // a file system's control device or a mounted volume
  PDEVICE_OBJECT RealDevice;   // the volume's storage device, set at mount
  BOOLEAN Attached;
  PVPB Vpb;
  UNICODE_STRING DosName;  // learned at the first successful open; buffer from the system
};

struct KfsDriverData {
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT ControlDevice;
  KeldFsFilterTable Table;  // the filter's copy; the rundown lives here
  ERESOURCE Resource;       // attachment, detachment and the reuse list
  LIST_ENTRY Parked;        // filter devices kept for reuse, by their queue link
  PFAST_IO_DISPATCH FastIo;
  KeldPagingFileEntry* PagingFiles;
  ULONG PagingFileCount;
  volatile LONG PagingFilesUnassigned;
};

extern KfsDriverData KfsDriver;

NTSTATUS KfsDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
// The extension of one of this filter's devices (the control device's included), else null.
KeldVolumeExtension* KfsExtensionOf(PDEVICE_OBJECT device);
NTSTATUS KfsPassDown(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS KfsComplete(PIRP irp, NTSTATUS status, ULONG_PTR information);
// A new unnamed filter device with its extension: null when none can be made.
PDEVICE_OBJECT KfsCreateFilterDevice();
void KfsInitializeExtension(PDEVICE_OBJECT device, PDEVICE_OBJECT lower);
