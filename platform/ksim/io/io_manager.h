// ksim::IoManager: the machine's I/O state and the dispatch of opens and closes.
//
// It owns the names, the stack lock (which guards every device's place in its stack
// and every driver's device list), the IRP tracker, and the file objects' life: an
// open sends IRP_MJ_CREATE to the top of the named device's stack, and the last
// reference to a file object sends IRP_MJ_CLEANUP and IRP_MJ_CLOSE there and frees it.
// Requests the kernel sends itself are synchronous built requests (their sender waits
// for them). Thread-safe.
#pragma once

#include <mutex>
#include <string_view>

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
  // Sends IRP_MJ_CLEANUP (a handle's end), without dropping a reference.
  void Cleanup(PFILE_OBJECT file, KPROCESSOR_MODE mode);

  // Sends `first` (its major, minor, flags and parameters) to `device` as a request of
  // `mode` on `file`, and waits for it: its status block.
  IO_STATUS_BLOCK SendSynchronous(PDEVICE_OBJECT device, PFILE_OBJECT file, const IO_STACK_LOCATION& first,
                                  KPROCESSOR_MODE mode);
};

}  // namespace ksim
