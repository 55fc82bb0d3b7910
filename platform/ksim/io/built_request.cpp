/*
 * Builds IRPs whose buffers are released by their own completion. BuildRequest allocates the IRP
 * with AnswerSender as its end; the transfer and device-control builders then attach a system
 * buffer, an MDL or the caller's raw pointers. IRP_BUFFERED_IO, output_length and MdlAddress
 * record what was attached, and AnswerSender goes by them to copy back and free. Once the IRP is
 * sent, the sender may rely on its event and status block alone.
 */
#include "platform/ksim/io/built_request.h"

#include <algorithm>
#include <cstring>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/core/raised_status.h"
#include "platform/ksim/io/irp_engine.h"
#include "platform/ksim/pool.h"

namespace ksim {

namespace {

constexpr ULONG kSystemBufferTag = 0x66427953;  // "SyBf"
constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_NEITHER = 3;

void AnswerSender(PIRP irp) {
  const IO_STATUS_BLOCK status = irp->IoStatus;
  // Taken out now because the IRP is already freed when the event is set.
  const PKEVENT event = irp->UserEvent;
  if (irp->Flags & IRP_BUFFERED_IO) {
    const ULONG output = HeadOf(irp)->output_length;
    // NT_ERROR holds for error severity but not for warnings, so STATUS_BUFFER_OVERFLOW still
    // delivers its bytes. With an output of 12, Information 8 copies 8 bytes and 20 copies 12.
    if (!NT_ERROR(status.Status) && irp->UserBuffer && output) {
      std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, std::min<ULONG_PTR>(status.Information, output));
    }
    if (irp->AssociatedIrp.SystemBuffer) ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kSystemBufferTag);
  }
  // MDLs the kernel locked for the request go with it.
  while (PMDL mdl = irp->MdlAddress) {
    // The next link is read before IoFreeMdl takes the MDL away.
    irp->MdlAddress = mdl->Next;
    if (mdl->MdlFlags & MDL_PAGES_LOCKED) MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }
  if (irp->UserIosb) *irp->UserIosb = status;
  IoFreeIrp(irp);
  // Last of all: the woken sender may return at once, and its event and status block may be on its
  // stack.
  if (event) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

}  // namespace

// `event` and `io_status` must live until the request completes. Of `first` just the fields copied
// below count.
PIRP BuildRequest(PDEVICE_OBJECT device, const IO_STACK_LOCATION& first, KPROCESSOR_MODE mode, PKEVENT event,
                  PIO_STATUS_BLOCK io_status) {
  PIRP irp = AllocateIrp(device->StackSize, AnswerSender, nullptr);
  if (!irp) return nullptr;
  irp->RequestorMode = mode;
  irp->UserEvent = event;
  irp->UserIosb = io_status;
  irp->Tail.Overlay.OriginalFileObject = first.FileObject;
  // The location is filled as the next one, which IoCallDriver makes current for the first driver.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = first.MajorFunction;
  next->MinorFunction = first.MinorFunction;
  next->Flags = first.Flags;
  next->Parameters = first.Parameters;
  next->FileObject = first.FileObject;
  return irp;
}

PIRP BuildTransferRequest(PDEVICE_OBJECT device, const IO_STACK_LOCATION& first, void* buffer, ULONG length,
                          KPROCESSOR_MODE mode, PKEVENT event, PIO_STATUS_BLOCK io_status, NTSTATUS& failure) {
  // Set up front for the pool failures and left so on success: callers must test the returned
  // pointer, not `failure`.
  failure = STATUS_INSUFFICIENT_RESOURCES;
  PIRP irp = BuildRequest(device, first, mode, event, io_status);
  if (!irp) return nullptr;
  irp->UserBuffer = buffer;
  const bool read = first.MajorFunction == IRP_MJ_READ;
  // A length of 0 gets neither buffer nor MDL, and buffered I/O wins when a device has both flags.
  if (length && (device->Flags & DO_BUFFERED_IO)) {
    void* system = ExAllocatePoolWithTag(NonPagedPool, length, kSystemBufferTag);
    if (!system) {
      IoFreeIrp(irp);
      return nullptr;
    }
    if (!read) std::memcpy(system, buffer, length);
    irp->AssociatedIrp.SystemBuffer = system;
    irp->Flags |= IRP_BUFFERED_IO;
    // 0 for a write keeps AnswerSender from copying the system buffer back over the caller's data.
    HeadOf(irp)->output_length = read ? length : 0;
  } else if (length && (device->Flags & DO_DIRECT_IO)) {
    PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, nullptr);
    if (!mdl) {
      IoFreeIrp(irp);
      return nullptr;
    }
    try {
      // The access is the device's view of memory: a read request writes into the buffer.
      MmProbeAndLockPages(mdl, mode, read ? IoWriteAccess : IoReadAccess);
    } catch (const RaisedStatus& raised) {
      // The MDL is not yet linked to the IRP, so it is freed by itself.
      IoFreeMdl(mdl);
      IoFreeIrp(irp);
      failure = raised.status();
      return nullptr;
    }
    irp->MdlAddress = mdl;
  }
  return irp;
}

// `event` and `io_status` must be the ones the IRP was built with. The IRP may be freed before
// IoCallDriver returns and is not touched after it.
NTSTATUS CallAndWait(PDEVICE_OBJECT device, PIRP irp, PKEVENT event, PIO_STATUS_BLOCK io_status) {
  NTSTATUS status = IoCallDriver(device, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
    status = io_status->Status;
  }
  return status;
}

}  // namespace ksim

PIRP IoBuildDeviceIoControlRequest(ULONG io_control_code, PDEVICE_OBJECT device, PVOID input_buffer,
                                   ULONG input_buffer_length, PVOID output_buffer, ULONG output_buffer_length,
                                   BOOLEAN internal_device_io_control, PKEVENT event, PIO_STATUS_BLOCK io_status) {
  ksim::KernelContext& kernel = ksim::Kernel();
  kernel.verifier.RecordAbove(APC_LEVEL, "IoBuildDeviceIoControlRequest");
  // The low two bits of a control code are its transfer method; the direct methods, 1 and 2, get
  // null.
  const ULONG method = io_control_code & 3;
  if (!device || (method != ksim::METHOD_BUFFERED && method != ksim::METHOD_NEITHER)) return nullptr;
  IO_STACK_LOCATION first{};
  first.MajorFunction = internal_device_io_control ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  first.Parameters.DeviceIoControl.IoControlCode = io_control_code;
  first.Parameters.DeviceIoControl.InputBufferLength = input_buffer_length;
  first.Parameters.DeviceIoControl.OutputBufferLength = output_buffer_length;
  PIRP irp = ksim::BuildRequest(device, first, KernelMode, event, io_status);
  if (!irp) return nullptr;
  irp->UserBuffer = output_buffer;
  if (method == ksim::METHOD_NEITHER) {
    IoGetNextIrpStackLocation(irp)->Parameters.DeviceIoControl.Type3InputBuffer = input_buffer;
    return irp;
  }
  // One buffer carries both directions, so it takes the larger size: input 16 and output 48 give
  // 48.
  const ULONG length = std::max(input_buffer_length, output_buffer_length);
  if (length) {
    void* buffer = ExAllocatePoolWithTag(NonPagedPool, length, ksim::kSystemBufferTag);
    if (!buffer) {
      IoFreeIrp(irp);
      return nullptr;
    }
    if (input_buffer && input_buffer_length) std::memcpy(buffer, input_buffer, input_buffer_length);
    irp->AssociatedIrp.SystemBuffer = buffer;
  }
  // Set even without a buffer; output_length is then 0 and AnswerSender copies nothing.
  irp->Flags |= IRP_BUFFERED_IO;
  ksim::HeadOf(irp)->output_length = output_buffer_length;
  return irp;
}
