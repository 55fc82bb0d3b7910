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
  // The volume's DOS name, learned at the first successful open (buffer from the system).
  // Opens on several processors may learn it at once: it is published once, under
  // NameLock, and read only through KfsVolumeName once NamePublished is set.
  UNICODE_STRING DosName;
  KSPIN_LOCK NameLock;
  volatile LONG NamePublished;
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
// The volume's published DOS name, else null (not known yet, or no extension).
PUNICODE_STRING KfsVolumeName(KeldVolumeExtension* extension);
// Takes `name` (a buffer from the system) as the volume's name if none is published yet:
// false when another open published first, and the caller still owns `name`.
bool KfsPublishVolumeName(KeldVolumeExtension* extension, const UNICODE_STRING& name);
// The device is leaving its volume: the name goes and its buffer is freed.
void KfsForgetVolumeName(KeldVolumeExtension* extension);
