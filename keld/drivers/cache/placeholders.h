// Stand-ins for the subsystems later work builds: the tracked-file database, the cache's
// flush, the background threads, the filter connection and the control interface. Each
// creation makes its subsystem's first allocation with the same tag and reports its
// failure the same way, so every step of the start can fail.
#pragma once

#include "platform/ksim/kernel.h"

struct KeldPageCache;

struct KcTrackedFileDatabase {
  ULONG SizeKB;
};
struct KcBackgroundThreads {
  ULONG Count;
};

// STATUS_INSUFFICIENT_RESOURCES (after event "TfGlobals") when its record is refused.
NTSTATUS KcCreateTrackedFileDatabase(PCWSTR key_path, KcTrackedFileDatabase** database);
void KcTearDownTrackedFileDatabase(KcTrackedFileDatabase* database);

// Starts a write-back of every dirty page; the stand-in holds none.
void KcFlushCache(KeldPageCache* cache);

KcBackgroundThreads* KcCreateBackgroundThreads();
void KcStopBackgroundThreads(KcBackgroundThreads* threads);

// No filter exists yet: connecting finds none, so nothing is held or cut off.
NTSTATUS KcConnectFilters();
void KcDisconnectFilters();
BOOLEAN KcPauseCaching();

// Every control code answers STATUS_INVALID_DEVICE_REQUEST with 0 bytes.
NTSTATUS KcHandleControl(PDEVICE_OBJECT device, PIRP irp);
