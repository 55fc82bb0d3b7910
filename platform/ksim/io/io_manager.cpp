/*
 * Creates and frees file objects and sends their requests as IRPs that the sender waits for. Open
 * resolves a name, pins the device with an open count and a reference, mounts a volume if the path
 * needs one, and sends the create. After that the pins belong to the file object, and
 * LastFileReference gives them back once the close is sent. stack_lock covers name resolution,
 * stack walks and pinning, but is released before a request goes to a driver. The global functions
 * at the end are the kernel API's way into the same code.
 */
#include "platform/ksim/io/io_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/fast_io.h"
#include "platform/ksim/io/built_request.h"
#include "platform/ksim/io/device_object.h"

namespace ksim {

namespace {

// A file object with its header and the kernel's own state after it.
struct FileBlock {
  // Must stay first: BlockOf and LastFileReference cast the header's address straight to a
  // FileBlock.
  ObjectHeader header;
  FILE_OBJECT file;
  WCHAR* name;        // FileName's buffer
  bool cleaned_up;    // IRP_MJ_CLEANUP sent
  // The opener's mode, kept for the cleanup and close that the last dereference sends, when no
  // caller is there to supply one.
  KPROCESSOR_MODE mode;
};

FileBlock* BlockOf(PFILE_OBJECT file) { return reinterpret_cast<FileBlock*>(HeaderOf(file)); }

// File object flags from the open's create options and attributes.
ULONG FlagsOf(ULONG options, USHORT attributes) {
  struct Pair {
    ULONG option;
    ULONG flag;
  };
  constexpr Pair pairs[] = {{FILE_WRITE_THROUGH, FO_WRITE_THROUGH},
                            {FILE_NO_INTERMEDIATE_BUFFERING, FO_NO_INTERMEDIATE_BUFFERING},
                            {FILE_SEQUENTIAL_ONLY, FO_SEQUENTIAL_ONLY},
                            {FILE_RANDOM_ACCESS, FO_RANDOM_ACCESS},
                            {FILE_DELETE_ON_CLOSE, FO_DELETE_ON_CLOSE}};
  // The two sets of bits differ, hence the table: FILE_WRITE_THROUGH is 0x2 but FO_WRITE_THROUGH
  // is 0x10. Options without a pair, the disposition among them, leave no flag.
  ULONG flags = 0;
  for (const Pair& pair : pairs) {
    if (options & pair.option) flags |= pair.flag;
  }
  if (attributes & FILE_ATTRIBUTE_TEMPORARY) flags |= FO_TEMPORARY_FILE;
  return flags;
}

// Frees memory only. The device's counts and reference are left to the caller, which is why Open
// follows this with undo.
void FreeFile(FileBlock* block) {
  delete[] block->name;
  block->~FileBlock();
  ::operator delete(block);
}

// Runs when the last reference goes. Cleanup is sent first unless a handle's end already sent it,
// and then the close, whose status is ignored because the file goes away regardless.
void LastFileReference(ObjectHeader* header) {
  KernelContext& kernel = Kernel();
  auto* block = reinterpret_cast<FileBlock*>(header);
  PFILE_OBJECT file = &block->file;
  if (!block->cleaned_up) kernel.io.Cleanup(file, block->mode);
  IO_STACK_LOCATION close{};
  close.MajorFunction = IRP_MJ_CLOSE;
  kernel.io.SendSynchronous(kernel.io.RelatedDevice(file), file, close, block->mode);
  PDEVICE_OBJECT device = file->DeviceObject;
  device->DeviceObjectExtension->opens.fetch_sub(1, std::memory_order_relaxed);
  __atomic_sub_fetch(&device->ReferenceCount, 1, __ATOMIC_RELAXED);
  FreeFile(block);
  // Comes last because it may free the device, whose extension and count were updated just above.
  DereferenceObject(kernel.verifier, DeviceHeader(device));
}

}  // namespace

// The top is looked up afresh on each call, so a filter attached after the open sees the file's
// later requests.
PDEVICE_OBJECT IoManager::RelatedDevice(PFILE_OBJECT file) {
  std::lock_guard guard(stack_lock);
  PDEVICE_OBJECT base = file->Vpb && file->Vpb->DeviceObject ? file->Vpb->DeviceObject : file->DeviceObject;
  return TopOf(base);
}

void IoManager::AssignDriveLetter(PDEVICE_OBJECT storage, char16_t letter) {
  file_systems.AssignLetter(storage, letter);
  const std::u16string& name = storage->DeviceObjectExtension->name;
  // An unnamed device still has its letter recorded above, but there is no name for a link to
  // point to.
  if (!name.empty()) names.CreateLink(u"\\DosDevices\\" + std::u16string(1, letter) + u":", name);
}

IO_STATUS_BLOCK IoManager::Wait(PDEVICE_OBJECT device, PIRP irp, KEVENT& event, IO_STATUS_BLOCK& status) {
  // The IRP reports through the caller's event and status block. Once the event is set, the
  // completion status wins over the dispatch routine's answer: a driver that returns
  // STATUS_PENDING and later completes with STATUS_SUCCESS yields STATUS_SUCCESS.
  const NTSTATUS answer = CallAndWait(device, irp, &event, &status);
  // A driver that answered without completing (misuse) leaves its own answer.
  if (KeReadStateEvent(&event) == 0) status.Status = answer;
  return status;
}

IO_STATUS_BLOCK IoManager::SendSynchronous(PDEVICE_OBJECT device, PFILE_OBJECT file, const IO_STACK_LOCATION& first,
                                           KPROCESSOR_MODE mode) {
  IO_STATUS_BLOCK status{};
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  // Works on a copy, as `first` is const and its FileObject is replaced by `file`.
  IO_STACK_LOCATION location = first;
  location.FileObject = file;
  PIRP irp = BuildRequest(device, location, mode, &event, &status);
  if (!irp) {
    status.Status = STATUS_INSUFFICIENT_RESOURCES;
    return status;
  }
  return Wait(device, irp, event, status);
}

IO_STATUS_BLOCK IoManager::Transfer(PFILE_OBJECT file, UCHAR major, int64_t offset, void* buffer, ULONG length,
                                    KPROCESSOR_MODE mode) {
  IO_STATUS_BLOCK status{};
  PDEVICE_OBJECT top = RelatedDevice(file);
  LARGE_INTEGER position;
  position.QuadPart = offset;
  const PFAST_IO_DISPATCH fast_io = top->DriverObject->FastIoDispatch;
  // The read and write entries share one signature, so a single pointer serves both. It stays null
  // when the driver lacks the entry, and the request then goes straight to an IRP.
  FAST_IO_READ* fast = nullptr;
  if (major == IRP_MJ_READ && FastIoHas(fast_io, &FAST_IO_DISPATCH::FastIoRead)) fast = fast_io->FastIoRead;
  if (major == IRP_MJ_WRITE && FastIoHas(fast_io, &FAST_IO_DISPATCH::FastIoWrite)) fast = fast_io->FastIoWrite;
  // TRUE from the entry means that it handled the transfer, not that the transfer succeeded; its
  // status is returned as it stands, errors included.
  if (fast && fast(file, &position, length, TRUE, 0, buffer, &status, top)) return status;
  // An entry that declined may have written to the block, so it is cleared before the IRP uses it.
  status = {};
  IO_STACK_LOCATION first{};
  first.MajorFunction = major;
  first.FileObject = file;
  // The Read and Write parameters have the same layout in the union, so filling Read serves a
  // write too.
  first.Parameters.Read.Length = length;
  first.Parameters.Read.ByteOffset = position;
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  NTSTATUS failure;
  PIRP irp = BuildTransferRequest(top, first, buffer, length, mode, &event, &status, failure);
  if (!irp) {
    status.Status = failure;
    return status;
  }
  if (file->Flags & FO_NO_INTERMEDIATE_BUFFERING) irp->Flags |= IRP_NOCACHE;
  return Wait(top, irp, event, status);
}

NTSTATUS IoManager::Open(const OpenRequest& request, PFILE_OBJECT& file) {
  file = nullptr;
  KernelContext& kernel = Kernel();
  ObjectNamespace::Resolved resolved;
  PDEVICE_OBJECT device;
  {
    std::lock_guard guard(stack_lock);
    const NTSTATUS status = names.Resolve(request.path, resolved);
    if (!NT_SUCCESS(status)) return status;
    device = resolved.device;
    if (device->DeviceObjectExtension->deleted) return STATUS_OBJECT_NAME_NOT_FOUND;
    DEVOBJ_EXTENSION* record = device->DeviceObjectExtension;
    // The test and the increment share one hold of the lock, so two racing opens cannot both see
    // 0. On an exclusive device the first takes the count from 0 to 1, and the second sees 1 and
    // is refused.
    if (record->exclusive && record->opens.load(std::memory_order_relaxed) > 0) return STATUS_ACCESS_DENIED;
    record->opens.fetch_add(1, std::memory_order_relaxed);
    ReferenceObject(DeviceHeader(device));
  }
  // From here on, each failure must return through undo, or the device keeps an open count and a
  // reference for a file that does not exist.
  auto undo = [&](NTSTATUS status) {
    device->DeviceObjectExtension->opens.fetch_sub(1, std::memory_order_relaxed);
    DereferenceObject(kernel.verifier, DeviceHeader(device));
    return status;
  };
  // A file of a volume: the volume is mounted at its first open.
  if (device->Vpb && !resolved.remainder.empty()) {
    // Called with stack_lock released, since mounting sends requests to drivers. A path that ends
    // at the device itself has an empty remainder and mounts nothing.
    const NTSTATUS status = Mount(device);
    if (!NT_SUCCESS(status)) return undo(status);
  }
  PDEVICE_OBJECT top;
  {
    std::lock_guard guard(stack_lock);
    // The VPB is read again here because the mount may just have filled in its volume device.
    PDEVICE_OBJECT base = device->Vpb && device->Vpb->DeviceObject ? device->Vpb->DeviceObject : device;
    top = TopOf(base);
  }
  auto* block = new (std::nothrow) FileBlock{};
  WCHAR* name = block ? new (std::nothrow) WCHAR[resolved.remainder.size() + 1] : nullptr;
  // One test covers both allocations, as `name` is also null when the block could not be
  // allocated.
  if (!name) {
    ::operator delete(block);
    return undo(STATUS_INSUFFICIENT_RESOURCES);
  }
  std::copy(resolved.remainder.begin(), resolved.remainder.end(), name);
  name[resolved.remainder.size()] = 0;
  block->name = name;
  block->mode = request.mode;
  block->header.kind = ObjectKind::kFile;
  block->header.last_reference = LastFileReference;
  FILE_OBJECT& object = block->file;
  object.Type = 5;
  object.Size = sizeof(FILE_OBJECT);
  object.DeviceObject = device;
  object.Vpb = device->Vpb && device->Vpb->DeviceObject ? device->Vpb : nullptr;
  object.Flags = FlagsOf(request.options, request.attributes);
  // Lengths are 16-bit byte counts, so at most 0x7FFE characters are reported: 65532 bytes, or
  // 65534 with the terminator. A remainder of 6 characters gives 12 and 14.
  const USHORT bytes = static_cast<USHORT>(std::min<size_t>(resolved.remainder.size(), 0x7FFE) * sizeof(WCHAR));
  object.FileName = {bytes, static_cast<USHORT>(bytes + sizeof(WCHAR)), name};

  IO_STACK_LOCATION create{};
  create.MajorFunction = IRP_MJ_CREATE;
  create.Flags = request.flags;
  create.Parameters.Create.Options = request.options;
  create.Parameters.Create.FileAttributes = request.attributes;
  const IO_STATUS_BLOCK answer = SendSynchronous(top, &object, create, request.mode);
  if (!NT_SUCCESS(answer.Status)) {
    // A refused create gets no cleanup or close: the block is freed directly and LastFileReference
    // does not run.
    FreeFile(block);
    return undo(answer.Status);
  }
  // Raised only after a successful create, unlike `opens`, which is raised before the create to
  // reserve the device.
  __atomic_add_fetch(&device->ReferenceCount, 1, __ATOMIC_RELAXED);
  block->header.references.store(1, std::memory_order_relaxed);
  file = &object;
  return STATUS_SUCCESS;
}

PFILE_OBJECT IoManager::CreateStream(PFILE_OBJECT file, PDEVICE_OBJECT device) {
  // When both arguments are given, the file decides and `device` is ignored.
  PDEVICE_OBJECT real = file ? file->DeviceObject : device;
  if (!real) return nullptr;
  auto* block = new (std::nothrow) FileBlock{};
  WCHAR* name = block ? new (std::nothrow) WCHAR[1]{} : nullptr;
  if (!name) {
    ::operator delete(block);
    return nullptr;
  }
  block->name = name;
  block->mode = KernelMode;
  block->cleaned_up = true;  // no handle: only the close is sent
  block->header.kind = ObjectKind::kFile;
  block->header.last_reference = LastFileReference;
  FILE_OBJECT& object = block->file;
  object.Type = 5;
  object.Size = sizeof(FILE_OBJECT);
  object.DeviceObject = real;
  object.Vpb = file ? file->Vpb : (real->Vpb && real->Vpb->DeviceObject ? real->Vpb : nullptr);
  object.Flags = FO_STREAM_FILE;
  object.FileName = {0, sizeof(WCHAR), name};
  {
    // Takes the same pins as Open, so LastFileReference can release either kind of file in the
    // same way. No create is sent for a stream.
    std::lock_guard guard(stack_lock);
    real->DeviceObjectExtension->opens.fetch_add(1, std::memory_order_relaxed);
    ReferenceObject(DeviceHeader(real));
  }
  __atomic_add_fetch(&real->ReferenceCount, 1, __ATOMIC_RELAXED);
  block->header.references.store(1, std::memory_order_relaxed);
  return &object;
}

void IoManager::Cleanup(PFILE_OBJECT file, KPROCESSOR_MODE mode) {
  FileBlock* block = BlockOf(file);
  if (block->cleaned_up) return;
  // Set before sending, so that neither a later call nor LastFileReference sends a second cleanup.
  block->cleaned_up = true;
  IO_STACK_LOCATION cleanup{};
  cleanup.MajorFunction = IRP_MJ_CLEANUP;
  SendSynchronous(RelatedDevice(file), file, cleanup, mode);
}

}  // namespace ksim

// The access mask is ignored, and on failure the outputs are left untouched. The one reference
// handed out is the file object's; the device pointer carries none.
NTSTATUS IoGetDeviceObjectPointer(PUNICODE_STRING object_name, ACCESS_MASK, PFILE_OBJECT* file,
                                  PDEVICE_OBJECT* device) {
  ksim::KernelContext& kernel = ksim::Kernel();
  kernel.verifier.RecordAbove(APC_LEVEL, "IoGetDeviceObjectPointer");
  if (!object_name || !file || !device) return STATUS_INVALID_PARAMETER;
  ksim::OpenRequest request;
  request.path = ksim::ObjectNamespace::View(object_name);
  PFILE_OBJECT opened;
  const NTSTATUS status = kernel.io.Open(request, opened);
  if (!NT_SUCCESS(status)) return status;
  *file = opened;
  *device = kernel.io.RelatedDevice(opened);
  return STATUS_SUCCESS;
}

PFILE_OBJECT IoCreateStreamFileObject(PFILE_OBJECT file, PDEVICE_OBJECT device) {
  return ksim::Kernel().io.CreateStream(file, device);
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link_name, PUNICODE_STRING device_name) {
  if (!link_name || !device_name) return STATUS_INVALID_PARAMETER;
  return ksim::Kernel().io.names.CreateLink(ksim::ObjectNamespace::View(link_name),
                                            ksim::ObjectNamespace::View(device_name));
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link_name) {
  if (!link_name) return STATUS_INVALID_PARAMETER;
  // Removes only the name. Files already open are unaffected, since Open stored the device pointer
  // and took its own reference.
  return ksim::Kernel().io.names.DeleteLink(ksim::ObjectNamespace::View(link_name));
}
