// Stand-ins for the subsystems later work builds: the request path, the flush and purge,
// the background threads and the control interface. Each creation makes its subsystem's
// first allocation with the same tag and reports its failure the same way, so every
// step of the start can fail.
#pragma once

#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/kernel.h"

struct KeldPageCache;

struct KcBackgroundThreads {
  ULONG Count;
};

// Takes no request yet: STATUS_INVALID_ADDRESS, so the filter passes it down uncached.
NTSTATUS KcQueueRequest(KeldDiskExtension* disk, PIRP irp, UCHAR policy);
// STATUS_SUCCESS, or STATUS_INVALID_DEVICE_STATE when the cache is not running.
NTSTATUS KcPurgeDevice(PDEVICE_OBJECT device);
NTSTATUS KcFlushFile(PDEVICE_OBJECT device, PIRP irp);

// Starts a write-back of every dirty page; the stand-in holds none.
void KcFlushCache(KeldPageCache* cache);

// Enables caching first, as the threads' start does.
KcBackgroundThreads* KcCreateBackgroundThreads();
void KcStopBackgroundThreads(KcBackgroundThreads* threads);

// Every control code answers STATUS_INVALID_DEVICE_REQUEST with 0 bytes.
NTSTATUS KcHandleControl(PDEVICE_OBJECT device, PIRP irp);
