// The control routine of "\Device\KeldCache": the management codes of user mode, and
// the internal connection codes a filter that starts after the cache may send.
//
// Codes that flush, change the tracked names or list file names need the caller's
// SE_MANAGE_VOLUME_PRIVILEGE (kernel-mode requests and administrators hold it); a
// refusal answers STATUS_ACCESS_DENIED with 0 bytes before the input is read. Status,
// statistics and settings stay open to every caller.
#pragma once

#include "platform/ksim/kernel.h"

// The status; the IRP's byte count is set (KcDispatchControl completes the request).
NTSTATUS KcHandleControl(PDEVICE_OBJECT device, PIRP irp);
