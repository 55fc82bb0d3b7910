// The cache driver's frame: its entry, control device, dispatch routines and unload,
// and the one record of everything the driver keeps.
//
// Status returns replace the raised statuses of the start: a failed step answers its
// status, and the entry undoes what was built in the stop's order before failing.
#pragma once

#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/kernel.h"

struct KcTrackedFileDatabase;
struct KcIrpPool;
struct KcFastMap;
struct KcChunkPool;
struct KcCodec;
struct KeldPageCache;
struct KcBackgroundThreads;

constexpr ULONG KC_DISK_TABLE_SLOTS = 4096;

// One instance; the entry sets every field, as an in-process image keeps its globals
// from one load to the next.
struct KcDriverData {
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT ControlDevice;
  BOOLEAN LinkCreated;
  volatile LONG State;  // KC_STATE_*
  KeldDiskExtension** DiskTable;  // KC_DISK_TABLE_SLOTS slots, tag "kdID"
  KcTrackedFileDatabase* TrackedFiles;
  KcIrpPool* IrpPool;
  KcFastMap* FastMap;
  KcChunkPool* ChunkPool;
  KcCodec* Codec;
  KeldPageCache* Cache;
  KcBackgroundThreads* Threads;
  KeldFilterEntry DiskFilterEntry;
  KeldFilterEntry FsFilterEntry;
  BOOLEAN DiskFilterConnected;
  BOOLEAN FsFilterConnected;
  BOOLEAN TryLockMode;
  // Set once the settings hold EnableEventLogging; before, logging counts as on.
  BOOLEAN LoggingSettled;
  // The start completed, so the stop clears "CacheIsRunning".
  BOOLEAN Started;
};

extern KcDriverData KcDriver;
extern KeldCacheSettings KcSettings;
extern KeldCacheStatistics KcStatistics;

NTSTATUS KcDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
NTSTATUS KcDispatchCreateClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS KcDispatchControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS KcDispatchShutdown(PDEVICE_OBJECT device, PIRP irp);
void KcUnload(PDRIVER_OBJECT driver);
