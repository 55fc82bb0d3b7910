// The recording filter: an in-process test filter that keeps, field by field, every
// request passing down through it, for white-box tests of what lies below.
//
// As an upper filter of disks its AddDevice attaches above the disk. It follows
// file-system registration: a device above each disk file system's control device,
// and, when a mount through it succeeds, one above the new volume device. A mount's
// next location is recorded as the file system will see it; with OverwriteMounts(true)
// the filter then rewrites its own location's device parameter with the real device,
// as a file-system filter may. Requests pass on with a completion routine that only
// keeps the pending bit. A device whose file system unregisters (a recogniser at its
// load request) is detached at once and deleted when its last passing request has
// completed. Thread-safe.
#pragma once

#include <vector>

#include "platform/ksim/kernel.h"

enum class SeenAt { kDisk, kFileSystem, kVolume };

struct SeenRequest {
  SeenAt at;
  UCHAR major;
  UCHAR minor;
  UCHAR flags;      // the location's
  ULONG irp_flags;  // the IRP's
  PIRP irp;
  PIRP master;  // of an associated IRP
  PFILE_OBJECT original;  // Tail.Overlay.OriginalFileObject
  PFILE_OBJECT file;      // the location's
  LONGLONG offset;        // reads and writes
  ULONG length;
  ULONG code;        // file-system and device control
  ULONG info_class;  // query and set information
  PDEVICE_OBJECT mount_device;  // a mount's next location's MountVolume.DeviceObject
};

NTSTATUS RecordingFilterDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
// What passed since the last call, in order.
std::vector<SeenRequest> TakeSeenRequests();
// Kept across loads: a test sets it before its boot and clears it after.
void RecordingFilterOverwriteMounts(bool on);
