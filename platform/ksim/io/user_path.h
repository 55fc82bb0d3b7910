// ksim::UserSession: a user process's requests to devices, as user mode sends them.
//
// A session acts for one user process (its token). OpenDevice sends a user-mode
// IRP_MJ_CREATE to the top of the named device's stack ("\\.\X" through the links);
// any user may open a device, but an exclusive one opened twice answers
// STATUS_ACCESS_DENIED. Ioctl sends IRP_MJ_DEVICE_CONTROL only (user mode can never send
// an internal request), METHOD_BUFFERED only (any other method answers
// STATUS_NOT_IMPLEMENTED and reaches no driver): the system buffer is max(input,
// output) bytes of non-paged pool, the input copied and the rest 0xA5. The answer's
// Information is the driver's whatever the status; bytes are copied back only for a
// status that is not an error, and never beyond the output length (a driver claiming
// more is recorded by the verifier). OpenFile opens a file of a volume ("E:\data\x",
// its volume mounted at the first open) with create options; Read and Write go to it
// through the top driver's fast-I/O entry first, then an IRP. Closing a handle sends
// IRP_MJ_CLEANUP, and
// IRP_MJ_CLOSE once the last reference to the file has gone. A session's handles close
// with it. Not thread-safe: one thread uses a session at a time.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "platform/ksim/core/process.h"
#include "platform/ksim/irp.h"
#include "platform/ksim/objects.h"
#include "platform/ksim/status_values.h"

namespace ksim {

struct IoctlAnswer {
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  std::vector<uint8_t> bytes;  // what reached the caller's output buffer
};

class KSIM_EXPORT UserSession {
 public:
  explicit UserSession(const Process& process) : process_(process) {}
  ~UserSession();
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  NTSTATUS OpenDevice(std::u16string_view path, HANDLE* handle);
  IoctlAnswer Ioctl(HANDLE handle, ULONG code, std::span<const uint8_t> input, ULONG output_length);
  // `path`: "E:\dir\file" (a drive letter's), or a device path as OpenDevice takes.
  NTSTATUS OpenFile(std::u16string_view path, ULONG options, HANDLE* handle);
  // The status and the bytes moved (Information).
  IO_STATUS_BLOCK Read(HANDLE handle, int64_t offset, std::span<uint8_t> buffer);
  IO_STATUS_BLOCK Write(HANDLE handle, int64_t offset, std::span<const uint8_t> data);
  // IRP_MJ_FLUSH_BUFFERS on the file.
  NTSTATUS Flush(HANDLE handle);
  // FileRenameInformation to `name` (volume-relative: "\dir\new").
  NTSTATUS Rename(HANDLE handle, std::u16string_view name, bool replace);
  // FSCTL_MOVE_FILE on the volume open `volume`: `count` clusters of `file` from its
  // cluster `vcn` to the volume's cluster `lcn`.
  NTSTATUS MoveFile(HANDLE volume, HANDLE file, int64_t vcn, int64_t lcn, uint32_t count);
  // FileNameInformation into an output of `length` bytes: the status, Information and bytes.
  IoctlAnswer QueryName(HANDLE handle, ULONG length);
  // The file object a handle names (null for none): for tests that look inside.
  PFILE_OBJECT FileOf(HANDLE handle) const;
  NTSTATUS Close(HANDLE handle);

 private:
  // Sends `first` on the handle's file with a system buffer of max(input, output) bytes:
  // the answer as Ioctl's.
  IoctlAnswer SendBuffered(HANDLE handle, const IO_STACK_LOCATION& first, std::span<const uint8_t> input,
                           ULONG output_length);
  NTSTATUS Open(std::u16string_view path, ULONG options, HANDLE* handle);
  IO_STATUS_BLOCK Transfer(HANDLE handle, UCHAR major, int64_t offset, void* buffer, size_t length);

  const Process& process_;
  std::map<HANDLE, PFILE_OBJECT> handles_;
  uintptr_t next_handle_ = 4;
};

}  // namespace ksim
