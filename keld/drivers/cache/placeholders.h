// Stand-ins for the subsystems later work builds: the background threads and the
// control interface. Each creation makes its subsystem's first allocation with the same
// tag and reports its failure the same way, so every step of the start can fail.
#pragma once

#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/kernel.h"

struct KcBackgroundThreads {
  ULONG Count;
};

// Enables caching first, as the threads' start does.
KcBackgroundThreads* KcCreateBackgroundThreads();
void KcStopBackgroundThreads(KcBackgroundThreads* threads);

// Every control code answers STATUS_INVALID_DEVICE_REQUEST with 0 bytes.
NTSTATUS KcHandleControl(PDEVICE_OBJECT device, PIRP irp);
