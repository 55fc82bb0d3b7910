/*
 * Turns a user session's calls on its handles into requests to device stacks. A handle is looked
 * up in the session's own map, and the calling thread takes on the session's process for the
 * length of the request. Control, flush, rename, move and name requests meet in SendBuffered,
 * which builds the IRP and waits; AnswerUser runs at completion, stores the result and frees the
 * buffer and IRP. Reads and writes go through the kernel's Transfer instead.
 */
#include "platform/ksim/io/user_path.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/pool.h"
#include "platform/ksim/security.h"
#include "platform/ksim/system_threads.h"

namespace ksim {

namespace {

constexpr ULONG kSystemBufferTag = 0x66427355;  // "UsBf"
constexpr ULONG METHOD_BUFFERED = 0;

// The calling thread acts for `process` while the scope lives.
class ActingFor {
 public:
  explicit ActingFor(const Process& process) : thread_(CurrentThread()), saved_(thread_->token) {
    thread_->token = &process;
  }
  // Puts back the earlier token, not null, so scopes can nest on one thread.
  ~ActingFor() { thread_->token = saved_; }
  ActingFor(const ActingFor&) = delete;
  ActingFor& operator=(const ActingFor&) = delete;

 private:
  // Must stay declared before saved_, whose initializer reads the token through it.
  KsimThread* thread_;
  const Process* saved_;
};

// A device control in flight, answered when its completion reaches the top.
struct UserRequest {
  KEVENT done;
  ULONG output_length;
  IoctlAnswer answer;
};

// Runs when the IRP completes, possibly on another thread. The event is set last because the
// waiter may take the answer and destroy the request as soon as it is signalled.
void AnswerUser(PIRP irp) {
  auto* request = static_cast<UserRequest*>(HeadOf(irp)->owner);
  request->answer.status = irp->IoStatus.Status;
  request->answer.information = irp->IoStatus.Information;
  // Warnings are not errors here, so STATUS_BUFFER_OVERFLOW still carries bytes back.
  if (!NT_ERROR(irp->IoStatus.Status)) {
    ULONG_PTR count = irp->IoStatus.Information;
    // The limit is the caller's output length, which is at most the size of the system buffer, so
    // the copy stays inside it. With Information 1000 and an output of 12, 12 bytes are copied
    // while answer.information keeps 1000.
    if (count > request->output_length) {
      Kernel().verifier.Record(ViolationKind::kIrp, "a device control answered Information " + std::to_string(count) +
                                                        " beyond its output of " +
                                                        std::to_string(request->output_length) + " bytes");
      count = request->output_length;
    }
    const auto* bytes = static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    if (count) request->answer.bytes.assign(bytes, bytes + count);
  }
  if (irp->AssociatedIrp.SystemBuffer) ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kSystemBufferTag);
  IoFreeIrp(irp);
  KeSetEvent(&request->done, IO_NO_INCREMENT, FALSE);
}

}  // namespace

// Close erases the entry it is given, so the loop ends with an empty map.
UserSession::~UserSession() {
  while (!handles_.empty()) Close(handles_.begin()->first);
}

NTSTATUS UserSession::Open(std::u16string_view path, ULONG options, HANDLE* handle) {
  *handle = nullptr;
  ActingFor acting(process_);
  OpenRequest request;
  request.path = path;
  request.mode = UserMode;
  request.options = options;
  PFILE_OBJECT file;
  const NTSTATUS status = Kernel().io.Open(request, file);
  if (!NT_SUCCESS(status)) return status;
  *handle = reinterpret_cast<HANDLE>(next_handle_);
  // Handles run 4, 8, 12 and so on. The counter does not go back on Close, so a closed handle
  // isn't given to a later open.
  next_handle_ += 4;
  handles_[*handle] = file;
  return STATUS_SUCCESS;
}

NTSTATUS UserSession::OpenDevice(std::u16string_view path, HANDLE* handle) { return Open(path, 0, handle); }

NTSTATUS UserSession::OpenFile(std::u16string_view path, ULONG options, HANDLE* handle) {
  // A drive letter's path is the letter's link in the kernel's names.
  const bool drive = path.size() >= 2 && path[1] == u':';
  return Open(drive ? u"\\??\\" + std::u16string(path) : std::u16string(path), options, handle);
}

IO_STATUS_BLOCK UserSession::Transfer(HANDLE handle, UCHAR major, int64_t offset, void* buffer, size_t length) {
  IO_STATUS_BLOCK answer{};
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    answer.Status = STATUS_INVALID_HANDLE;
    return answer;
  }
  // The driver's length is 32 bits wide; a longer one would be cut short by the cast below.
  if (length > 0xFFFFFFFFu) {
    answer.Status = STATUS_INVALID_PARAMETER;
    return answer;
  }
  ActingFor acting(process_);
  return Kernel().io.Transfer(it->second, major, offset, buffer, static_cast<ULONG>(length), UserMode);
}

IO_STATUS_BLOCK UserSession::Read(HANDLE handle, int64_t offset, std::span<uint8_t> buffer) {
  return Transfer(handle, IRP_MJ_READ, offset, buffer.data(), buffer.size());
}

IO_STATUS_BLOCK UserSession::Write(HANDLE handle, int64_t offset, std::span<const uint8_t> data) {
  // The driver gets a buffer of its own: the caller's stays unwritten.
  std::vector<uint8_t> copy(data.begin(), data.end());
  return Transfer(handle, IRP_MJ_WRITE, offset, copy.data(), copy.size());
}

IoctlAnswer UserSession::Ioctl(HANDLE handle, ULONG code, std::span<const uint8_t> input, ULONG output_length) {
  // The low two bits of a control code hold its transfer method.
  if ((code & 3) != METHOD_BUFFERED) {
    IoctlAnswer answer;
    // A bad handle is reported ahead of the unsupported method.
    answer.status = handles_.count(handle) ? STATUS_NOT_IMPLEMENTED : STATUS_INVALID_HANDLE;
    return answer;
  }
  // A pattern for the stack location; SendBuffered adds the input length and the file object.
  IO_STACK_LOCATION first{};
  first.MajorFunction = IRP_MJ_DEVICE_CONTROL;
  first.Parameters.DeviceIoControl.IoControlCode = code;
  first.Parameters.DeviceIoControl.OutputBufferLength = output_length;
  return SendBuffered(handle, first, input, output_length);
}

// Sends one request and returns when it is answered. Until the IRP exists, each early return must
// free the buffer itself; afterwards AnswerUser frees it on completion.
IoctlAnswer UserSession::SendBuffered(HANDLE handle, const IO_STACK_LOCATION& first, std::span<const uint8_t> input,
                                      ULONG output_length) {
  IoctlAnswer answer;
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    answer.status = STATUS_INVALID_HANDLE;
    return answer;
  }
  if (input.size() > 0xFFFFFFFFu) {
    answer.status = STATUS_INVALID_PARAMETER;
    return answer;
  }
  KernelContext& kernel = Kernel();
  ActingFor acting(process_);
  PFILE_OBJECT file = it->second;
  const auto input_length = static_cast<ULONG>(input.size());
  // One buffer serves both directions, so it must fit the larger. If both lengths are zero, none
  // is allocated and the driver sees a null SystemBuffer.
  const ULONG length = std::max(input_length, output_length);
  void* buffer = nullptr;
  if (length) {
    buffer = ExAllocatePoolWithTag(NonPagedPool, length, kSystemBufferTag);
    if (!buffer) {
      answer.status = STATUS_INSUFFICIENT_RESOURCES;
      return answer;
    }
    if (input_length) std::memcpy(buffer, input.data(), input_length);
    // With 4 bytes in and 12 out, bytes 4 to 11 are 0xA5, and a driver that claims them without
    // writing them returns that pattern.
    std::memset(static_cast<uint8_t*>(buffer) + input_length, 0xA5, length - input_length);
  }
  // On the heap, because an IRP that was not completed goes on pointing to it after this function
  // returns.
  auto request = std::make_unique<UserRequest>();
  KeInitializeEvent(&request->done, NotificationEvent, FALSE);
  request->output_length = output_length;
  PDEVICE_OBJECT top = kernel.io.RelatedDevice(file);
  // Sized by the top device, so that every driver in the stack has a location.
  PIRP irp = AllocateIrp(top->StackSize, AnswerUser, request.get());
  if (!irp) {
    if (buffer) ExFreePoolWithTag(buffer, kSystemBufferTag);
    answer.status = STATUS_INSUFFICIENT_RESOURCES;
    return answer;
  }
  irp->RequestorMode = UserMode;
  irp->Flags |= IRP_BUFFERED_IO;
  irp->AssociatedIrp.SystemBuffer = buffer;
  irp->Tail.Overlay.OriginalFileObject = file;
  // The top driver finds this location as its current one after IoCallDriver. Just the request's
  // own fields are copied from `first`.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = first.MajorFunction;
  next->MinorFunction = first.MinorFunction;
  next->Flags = first.Flags;
  next->Parameters = first.Parameters;
  // The input length sits in the same place for device and file-system controls.
  if (first.MajorFunction == IRP_MJ_DEVICE_CONTROL || first.MajorFunction == IRP_MJ_FILE_SYSTEM_CONTROL) {
    next->Parameters.DeviceIoControl.InputBufferLength = input_length;
  }
  next->FileObject = file;
  const NTSTATUS status = IoCallDriver(top, irp);
  // From here on the IRP may already be freed, so only `request` is looked at. A set event means
  // that AnswerUser has finished with it.
  if (status == STATUS_PENDING || KeReadStateEvent(&request->done) == 0) {
    if (status != STATUS_PENDING) {
      // The driver answered without completing: the IRP stays its own, and so does the
      // request it names, which must outlive this call.
      kernel.verifier.Record(ViolationKind::kIrp, "a request answered without being completed");
      request.release();
      answer.status = status;
      return answer;
    }
    // Returns at once if the completion came before the wait, as a notification event stays set.
    KeWaitForSingleObject(&request->done, Executive, KernelMode, FALSE, nullptr);
  }
  // The status is the one the IRP was completed with, not IoCallDriver's return value.
  return std::move(request->answer);
}

NTSTATUS UserSession::Flush(HANDLE handle) {
  IO_STACK_LOCATION first{};
  first.MajorFunction = IRP_MJ_FLUSH_BUFFERS;
  return SendBuffered(handle, first, {}, 0).status;
}

NTSTATUS UserSession::Rename(HANDLE handle, std::u16string_view name, bool replace) {
  // {BOOLEAN ReplaceIfExists, padding, pointer RootDirectory (none), u32 FileNameLength, name}
  constexpr size_t kHead = 20;
  // In bytes, without a terminator: "\dir\new" is 8 characters, so 16 bytes, and the whole input
  // is 36. The zeroed vector leaves the padding and RootDirectory empty.
  const auto bytes = static_cast<uint32_t>(name.size() * sizeof(char16_t));
  std::vector<uint8_t> input(kHead + bytes, 0);
  input[0] = replace ? 1 : 0;
  std::memcpy(input.data() + 16, &bytes, sizeof bytes);
  std::memcpy(input.data() + kHead, name.data(), bytes);
  IO_STACK_LOCATION first{};
  first.MajorFunction = IRP_MJ_SET_INFORMATION;
  first.Parameters.SetFile.Length = static_cast<ULONG>(input.size());
  first.Parameters.SetFile.FileInformationClass = FileRenameInformation;
  // The flag travels twice, in the buffer's first byte and here in the stack location.
  first.Parameters.SetFile.ReplaceIfExists = replace ? TRUE : FALSE;
  return SendBuffered(handle, first, input, 0).status;
}

NTSTATUS UserSession::MoveFile(HANDLE volume, HANDLE file, int64_t vcn, int64_t lcn, uint32_t count) {
  // The file travels as its file object's address, which the file system checks
  // against its own opens before it believes it.
  const uint64_t named = reinterpret_cast<uint64_t>(FileOf(file));
  // Covers `file` alone; a bad `volume` is caught in SendBuffered.
  if (!named) return STATUS_INVALID_HANDLE;
  // File at 0, first cluster at 8, target at 16, count at 24; the last four bytes stay zero as
  // padding.
  uint8_t input[32] = {};
  std::memcpy(input, &named, 8);
  std::memcpy(input + 8, &vcn, 8);
  std::memcpy(input + 16, &lcn, 8);
  std::memcpy(input + 24, &count, 4);
  IO_STACK_LOCATION first{};
  first.MajorFunction = IRP_MJ_FILE_SYSTEM_CONTROL;
  first.MinorFunction = IRP_MN_USER_FS_REQUEST;
  first.Parameters.FileSystemControl.FsControlCode = FSCTL_MOVE_FILE;
  return SendBuffered(volume, first, input, 0).status;
}

IoctlAnswer UserSession::QueryName(HANDLE handle, ULONG length) {
  IO_STACK_LOCATION first{};
  first.MajorFunction = IRP_MJ_QUERY_INFORMATION;
  first.Parameters.QueryFile.Length = length;
  first.Parameters.QueryFile.FileInformationClass = FileNameInformation;
  // With no input, the whole buffer is 0xA5 when the driver receives it.
  return SendBuffered(handle, first, {}, length);
}

PFILE_OBJECT UserSession::FileOf(HANDLE handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second;
}

NTSTATUS UserSession::Close(HANDLE handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return STATUS_INVALID_HANDLE;
  PFILE_OBJECT file = it->second;
  // Erased first, so the handle is already unknown to the session while the drivers handle the
  // cleanup.
  handles_.erase(it);
  ActingFor acting(process_);
  // Cleanup needs the file object, so it comes before the dereference, which may drop the last
  // reference.
  Kernel().io.Cleanup(file, UserMode);
  ObDereferenceObject(file);
  return STATUS_SUCCESS;
}

}  // namespace ksim

// The privilege asked for is ignored. A kernel-mode caller always holds it; otherwise the process
// the thread acts for decides, or the thread's own process if it acts for none.
BOOLEAN SeSinglePrivilegeCheck(LUID, KPROCESSOR_MODE previous_mode) {
  if (previous_mode == KernelMode) return TRUE;
  const ksim::KsimThread* thread = ksim::CurrentThread();
  const ksim::Process* token = thread->token ? thread->token : thread->process;
  return token->system || token->administrator ? TRUE : FALSE;
}
