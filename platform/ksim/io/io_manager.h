// ksim::IoManager: the machine's I/O state and the dispatch of opens, reads, writes,
// closes and mounts.
//
// It owns the names, the stack lock (which guards every device's place in its stack
// and every driver's device list), the IRP tracker, and the file objects' life: an
// open sends IRP_MJ_CREATE to the top of the named device's stack (of its mounted
// volume's, for a storage device that has one), and the last reference to a file
// object sends IRP_MJ_CLEANUP and IRP_MJ_CLOSE there and frees it. A file path on a
// storage device that has no volume yet mounts one first. Reads and writes try the top
// driver's fast-I/O entry, then send an IRP. Requests the kernel sends itself are
// synchronous built requests (their sender waits for them). Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/ksim/io/file_system_registry.h"
#include "platform/ksim/io/irp_engine.h"
#include "platform/ksim/io/object_namespace.h"
#include "platform/ksim/io/pnp_manager.h"
#include "platform/ksim/io/shutdown_list.h"
#include "platform/ksim/objects.h"

namespace ksim {

struct OpenRequest {
  std::u16string_view path;
  KPROCESSOR_MODE mode = KernelMode;
  ULONG options = 0;     // create options (disposition in the top byte)
  USHORT attributes = 0;  // file attributes
  UCHAR flags = 0;        // location flags (SL_OPEN_PAGING_FILE)
};

class IoManager {
 public:
  ObjectNamespace names;
  std::mutex stack_lock;
  IrpTracker irps;
  FileSystemRegistry file_systems;
  ShutdownList shutdown;
  PnpManager pnp;

  // Links a new device into its driver's list.
  void AddToDriver(PDEVICE_OBJECT device);
  // The top of `device`'s stack; the caller holds stack_lock.
  static PDEVICE_OBJECT TopOf(PDEVICE_OBJECT device);
  // Where a file's requests go: the top of its volume's stack when mounted, else of its
  // device's.
  PDEVICE_OBJECT RelatedDevice(PFILE_OBJECT file);

  // Opens `request.path`: a file object with one reference, or the failure status.
  NTSTATUS Open(const OpenRequest& request, PFILE_OBJECT& file);
  // A stream file object (IoCreateStreamFileObject), or null.
  PFILE_OBJECT CreateStream(PFILE_OBJECT file, PDEVICE_OBJECT device);
  // Sends IRP_MJ_CLEANUP (a handle's end), without dropping a reference.
  void Cleanup(PFILE_OBJECT file, KPROCESSOR_MODE mode);

  // Gives `storage` its drive letter: IoVolumeDeviceToDosName answers it, and a named
  // device gets the link "\DosDevices\E:".
  void AssignDriveLetter(PDEVICE_OBJECT storage, char16_t letter);

  // Mounts a volume on storage device `storage` unless it has one: IRP_MN_MOUNT_VOLUME
  // {its VPB, the top of its stack} to the top of each registered file system's control
  // stack in registration order, until one mounts (the VPB then names its volume
  // device). A recogniser's STATUS_FS_DRIVER_REQUIRED is followed by one
  // IRP_MN_LOAD_FILE_SYSTEM to it and a new round. STATUS_UNRECOGNIZED_VOLUME when none
  // mounts.
  NTSTATUS Mount(PDEVICE_OBJECT storage);
  // A deleted volume device is no longer mounted anywhere.
  void Dismounted(PDEVICE_OBJECT volume);

  // A read or write (`major`) of `length` bytes at `offset` of `file` through `buffer`:
  // the top driver's FastIoRead or FastIoWrite first; when it is missing or answers
  // FALSE, an IRP to the top of the file's stack, waited for.
  IO_STATUS_BLOCK Transfer(PFILE_OBJECT file, UCHAR major, int64_t offset, void* buffer, ULONG length,
                           KPROCESSOR_MODE mode);

  // Sends `first` (its major, minor, flags and parameters) to `device` as a request of
  // `mode` on `file`, and waits for it: its status block.
  IO_STATUS_BLOCK SendSynchronous(PDEVICE_OBJECT device, PFILE_OBJECT file, const IO_STACK_LOCATION& first,
                                  KPROCESSOR_MODE mode);

 private:
  // Sends a built request and waits for it: its status block.
  static IO_STATUS_BLOCK Wait(PDEVICE_OBJECT device, PIRP irp, KEVENT& event, IO_STATUS_BLOCK& status);

  std::mutex mount_lock_;    // one mount at a time
  std::mutex mounted_lock_;  // a device may be deleted inside a mount; before stack_lock
  std::vector<PVPB> mounted_;  // guarded by mounted_lock_
};

}  // namespace ksim
