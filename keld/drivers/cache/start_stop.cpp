/*
 * Builds the cache's components in a fixed order and takes them down again, with KcDriver holding
 * each component and the state word. A start returns at the first step that fails and leaves what
 * it has built in KcDriver. The stop tests each pointer before using it and clears it after
 * freeing, so it can also follow a partial start. It ends the background work first, then writes
 * out dirty pages and waits for requests in flight, and only then frees memory. Two separate
 * checks judge the Windows version and the processor.
 */
#include "keld/drivers/cache/start_stop.h"

#include <cstring>

#include "keld/drivers/cache/background.h"
#include "keld/drivers/cache/chunk_pool.h"
#include "keld/drivers/cache/codec.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/fast_map.h"
#include "keld/drivers/cache/filter_connection.h"
#include "keld/drivers/cache/flush_purge.h"
#include "keld/drivers/cache/irp_pool.h"
#include "keld/drivers/cache/memory_samples.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/settings.h"
#include "keld/drivers/cache/tracked_database.h"

namespace {

constexpr ULONG kDiskTableTag = KeldPoolTag("kdID");
constexpr WCHAR kCacheIsRunning[] = u"CacheIsRunning";
constexpr ULONG kPaeBit = 1u << 6;
constexpr ULONG kTscBit = 1u << 4;
constexpr LONGLONG kInFlightPoll = 100;  // 10 µs in units of 100 ns

void SetState(LONG state) { InterlockedExchange(&KcDriver.State, state); }

// Reports a stop step to the hook, if one is set. The steps run from 1 to 12 in order, on the
// stopping thread.
void Observe(ULONG step) {
  if (KcStopObserver) KcStopObserver(step);
}

}  // namespace

NTSTATUS KcStartCache() {
  // 1. Fresh blocks.
  std::memset(&KcSettings, 0, sizeof KcSettings);
  std::memset(&KcStatistics, 0, sizeof KcStatistics);
  KcSettings.Layout = KELD_SETTINGS_LAYOUT;
  KcStatistics.Layout = KELD_STATISTICS_LAYOUT;

  // 2. The disk table.
  constexpr ULONG table_bytes = KC_DISK_TABLE_SLOTS * sizeof(KeldDiskExtension*);
  KcDriver.DiskTable = static_cast<KeldDiskExtension**>(ExAllocatePoolWithTag(NonPagedPool, table_bytes, kDiskTableTag));
  if (!KcDriver.DiskTable) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "Disks", table_bytes);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Pool memory arrives with arbitrary contents, so the slots are cleared to null before anything
  // can read them.
  std::memset(KcDriver.DiskTable, 0, table_bytes);

  // 3-4. The settings and the memory.
  NTSTATUS status = KcReadSettings(KcKeldKeyPath, &KcSettings);
  if (!NT_SUCCESS(status)) return status;
  KcSampleInstalledMemory();
  KcSampleMemory();

  // 5-6.
  status = KcCreateTrackedFiles(KcKeldKeyPath);
  if (!NT_SUCCESS(status)) return status;
  KcDriver.IrpPool = KcCreateIrpPool();
  if (!KcDriver.IrpPool) return STATUS_INSUFFICIENT_RESOURCES;

  // 7. A "CacheIsRunning" still 1 means the last run never stopped.
  SetState(KC_STATE_TRANSITION);
  LONG was_running;
  // Stores the default 0 when the value is absent, so was_running is set either way and a first
  // start logs nothing.
  KcReadRegistryDword(KcKeldKeyPath, kCacheIsRunning, &was_running, 0);
  if (was_running != 0) KcLogEventId(KELD_EVENT_UNCLEAN_STOP);

  // 8-12.
  KcDriver.FastMap = KcCreateFastMap();
  if (!KcDriver.FastMap) return STATUS_INSUFFICIENT_RESOURCES;
  KcDriver.ChunkPool = KcCreateChunkPool(KcSettings.ChunkCount, KcSettings.BlocksPerChunk, KcSettings.MinFreeChunks,
                                         KcSettings.MaxFreeChunks, KcDriver.FastMap);
  if (!KcDriver.ChunkPool) return STATUS_INSUFFICIENT_RESOURCES;
  KcDriver.Codec = KcCreateCodec();
  if (!KcDriver.Codec) return STATUS_INSUFFICIENT_RESOURCES;
  KcDriver.Cache = KcCreateCache();
  if (!KcDriver.Cache) return STATUS_INSUFFICIENT_RESOURCES;
  KcDriver.Threads = KcStartBackground();
  if (!KcDriver.Threads) return STATUS_INSUFFICIENT_RESOURCES;

  // 13.
  SetState(KC_STATE_RUNNING);
  // Tells KcStopCache that this run owns the registry mark and has to clear it.
  KcDriver.Started = TRUE;
  KcWriteRegistryDword(KcKeldKeyPath, kCacheIsRunning, 1);
  KcLogEventId(KELD_EVENT_STARTED);
  return STATUS_SUCCESS;
}

void (*KcStopObserver)(ULONG step) = nullptr;

void KcStopCache(BOOLEAN full_teardown) {
  Observe(1);
  if (KcDriver.Codec) InterlockedExchange(&KcDriver.Codec->Ready, 0);
  Observe(2);
  if (KcDriver.ChunkPool) KcDisableChunkPoolResize(KcDriver.ChunkPool);
  Observe(3);
  // The threads end before the cache, pool and codec are freed below.
  if (KcDriver.Threads) {
    KcStopBackground(KcDriver.Threads);
    KcDriver.Threads = nullptr;
  }
  Observe(4);
  KcPauseCaching();
  Observe(5);
  // Every dirty page is written and the cache holds no I/O of its own before it goes.
  if (KcDriver.Cache) KcEmptyCache(KcDriver.Cache);
  Observe(6);
  SetState(KC_STATE_TRANSITION);
  Observe(7);
  if (KcDriver.Cache) {
    // Exchanging 0 for 0 changes nothing and serves as an atomic read of the count.
    while (InterlockedCompareExchange(&KcDriver.Cache->OutstandingRequests, 0, 0) > 0) {
      LARGE_INTEGER wait;
      // A negative time is relative to now: -100 units of 100 ns wait about 10 µs between two
      // looks at the count.
      wait.QuadPart = -kInFlightPoll;
      KeDelayExecutionThread(KernelMode, FALSE, &wait);
    }
    // What requests still inside the cache made dirty meanwhile.
    KcEmptyCache(KcDriver.Cache);
  }
  Observe(8);
  KcDisconnectFilters();
  Observe(9);
  if (KcDriver.Cache) {
    KcFreeCache(KcDriver.Cache);
    KcDriver.Cache = nullptr;
  }
  if (KcDriver.IrpPool) {
    KcFreeIrpPool(KcDriver.IrpPool);
    KcDriver.IrpPool = nullptr;
  }
  if (KcDriver.Codec) {
    KcFreeCodec(KcDriver.Codec);
    KcDriver.Codec = nullptr;
  }
  if (KcDriver.ChunkPool) {
    KcFreeChunkPool(KcDriver.ChunkPool);
    KcDriver.ChunkPool = nullptr;
  }
  if (KcDriver.FastMap) {
    KcFreeFastMap(KcDriver.FastMap);
    KcDriver.FastMap = nullptr;
  }
  Observe(10);
  // Only a started cache set "CacheIsRunning"; a failed start leaves it as it was.
  if (KcDriver.Started) {
    // Written after the cache has been emptied and freed, so a run that breaks off earlier leaves
    // the 1 for the next start to report.
    KcWriteRegistryDword(KcKeldKeyPath, kCacheIsRunning, 0);
    KcDriver.Started = FALSE;
  }
  Observe(11);
  SetState(KC_STATE_TRANSITION);
  KcDriver.DiskFilterConnected = FALSE;
  KcDriver.FsFilterConnected = FALSE;
  if (KcDriver.DiskTable) {
    ExFreePoolWithTag(KcDriver.DiskTable, kDiskTableTag);
    KcDriver.DiskTable = nullptr;
  }
  Observe(12);
  // With FALSE the tracked files stay allocated after the stop.
  if (full_teardown) KcFreeTrackedFiles();
}

BOOLEAN KcCheckOsVersion() {
  RTL_OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&version));
  const bool server = version.wProductType != VER_NT_WORKSTATION;
  KcSettings.OsMajorVersion = version.dwMajorVersion;
  KcSettings.OsMinorVersion = version.dwMinorVersion;
  KcSettings.OsBuildNumber = version.dwBuildNumber;
  KcSettings.ServerEdition = server ? 1 : 0;
  KcSettings.DebugBuild = KsimIsDebugBuild() ? 1 : 0;
  // Packs the version into one number, so 6.1 becomes 0x601. Versions 6.0 and 6.1 pass in any
  // edition, 5.0 and 5.2 only as servers; 5.1 (0x501) and 10.0 (0xA00) are refused.
  const ULONG number = version.dwMajorVersion * 256 + version.dwMinorVersion;
  const bool allowed = number == 0x601 || number == 0x600 || ((number == 0x500 || number == 0x502) && server);
  if (!allowed) {
    KcLogEvent(KELD_EVENT_NOT_SERVER_BUILD, 0, "%d\n%d\n%d", static_cast<LONG>(version.dwMajorVersion),
               static_cast<LONG>(version.dwMinorVersion), static_cast<LONG>(version.dwBuildNumber));
  }
  return allowed ? TRUE : FALSE;
}

BOOLEAN KcCheckCpuFeatures() {
  ULONG registers[4];
  KsimCpuid(1, registers);
  const ULONG edx = registers[3];
  // Both features are required; lacking either one logs the same event and returns FALSE.
  if (!(edx & kPaeBit) || !(edx & kTscBit)) {
    KcLogEventId(KELD_EVENT_CPU_FEATURES);
    return FALSE;
  }
  return TRUE;
}
