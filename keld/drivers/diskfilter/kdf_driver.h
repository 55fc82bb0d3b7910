// KeldDf, the disk filter: its driver-wide state, entry and the dispatch routines that
// pass requests down or hand reads and writes to the cache.
#pragma once

#include "keld/drivers/common/keld_tables.h"
#include "keld/drivers/diskfilter/kdf_number_pool.h"
#include "platform/ksim/kernel.h"

// One instance; the entry sets every field, as an in-process image keeps its globals
// from one load to the next.
struct KdfDriverData {
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT ControlDevice;
  KeldDiskFilterTable Table;  // the filter's copy; the rundown lives here
  LIST_ENTRY Disks;
  KSPIN_LOCK DiskLock;
  BOOLEAN HoldFlag;
  KEVENT HoldEvent;  // notification, signalled while not held
  KdfNumberPool Numbers;
  FAST_MUTEX NumbersMutex;
};

extern KdfDriverData KdfDriver;

NTSTATUS KdfDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
// The disk's extension, or null for the control device.
KeldDiskExtension* KdfDiskOf(PDEVICE_OBJECT device);
NTSTATUS KdfPassDown(PDEVICE_OBJECT device, PIRP irp);
// Sends the request below with a copy of its location and waits: its final status.
NTSTATUS KdfForwardAndWait(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS KdfDispatchReadWrite(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS KdfCompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);
