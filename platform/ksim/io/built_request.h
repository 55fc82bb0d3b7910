// Requests the kernel builds for a sender that waits: device controls
// (IoBuildDeviceIoControlRequest) and the kernel's own opens and closes.
//
// A built request is answered at the top of its completion: its status block is copied
// to the sender's, a buffered request's output (min(Information, output) bytes, none
// for an error status) to the sender's buffer, the IRP and its system buffer are freed,
// and then the sender's event is set, so the sender may reuse all of it at once.
#pragma once

#include "platform/ksim/irp.h"

namespace ksim {

// A request with one location per device of `device`'s stack, `first` in its first
// location; null when the IRP pool is out.
PIRP BuildRequest(PDEVICE_OBJECT device, const IO_STACK_LOCATION& first, KPROCESSOR_MODE mode, PKEVENT event,
                  PIO_STATUS_BLOCK io_status);

// A read or write of `length` bytes through `buffer` built for `device`: a system buffer
// for a DO_BUFFERED_IO device (a read's bytes come back to `buffer`), a locked MDL for a
// DO_DIRECT_IO one (unlocked and freed at the top), else the caller's buffer itself.
// Null with `failure` set when the pool is out or the pages cannot be locked.
PIRP BuildTransferRequest(PDEVICE_OBJECT device, const IO_STACK_LOCATION& first, void* buffer, ULONG length,
                          KPROCESSOR_MODE mode, PKEVENT event, PIO_STATUS_BLOCK io_status, NTSTATUS& failure);
// Sends a built request and waits for its event when it is pending.
NTSTATUS CallAndWait(PDEVICE_OBJECT device, PIRP irp, PKEVENT event, PIO_STATUS_BLOCK io_status);

}  // namespace ksim
