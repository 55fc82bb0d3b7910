/*
 * Ages, measures and writes back the pages of one cache from three workers. The monitor feeds the
 * dirty count into KcMonitor's rings and publishes averages and a quota in the cache; the flush
 * worker reads them as its gate, then walks the bins. For a bin it copies the entries under the
 * lock, drops it, and has KcFlushPage look each dirty page up again, because entries can change in
 * between. KcResetMonitor must run before the first sample, since zeroed memory alone leaves the
 * ring indexes equal.
 */
#include "keld/drivers/cache/background.h"

#include <atomic>

#include "keld/drivers/cache/chunk_pool.h"
#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/filter_connection.h"
#include "keld/drivers/cache/flush_purge.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/page_io.h"
#include "keld/drivers/cache/worker.h"

KcMonitorState KcMonitor;
void (*KcFlushPassHook)(ULONG bin) = nullptr;

namespace {

constexpr ULONG kThreadsTag = KeldPoolTag("kdGB");
constexpr KPRIORITY kThreadPriority = 8;
constexpr LONG kWriteThrottle = 512;
constexpr LONGLONG kThrottlePoll = 1000;  // 100 µs in units of 100 ns
constexpr LONG kLowFreeBlocks = 300;
constexpr ULONG kAgingShare = 32;  // each pass visits this fraction of the bins

ULONG Bins() { return KcSettings.HashTableEntries; }

// The monitor's results, which the flush thread and the control copy read meanwhile.
void Publish(ULONG& field, ULONG value) { std::atomic_ref<ULONG>(field).store(value, std::memory_order_relaxed); }

bool DiskRegistered(USHORT disk) { return KcDriver.DiskTable && KcDriver.DiskTable[disk]; }

// Ages one bin's entries under its held lock: the pages freed.
ULONG AgeBin(KeldPageCache* cache, ULONG bin, LONG free_blocks, LONG low_water) {
  ULONG freed = 0;
  for (KeldCachePage& page : cache->HashTable[bin].Pages) {
    if (!page.Blocks || (page.State != PageClean && page.State != PageDirty)) continue;
    // With 800 free blocks and a low water of 1024, usage 4 goes to 2 and the page stays; the next
    // visit takes it to 0 and frees it if Clean. A Dirty page only loses usage, since its data
    // still has to be written. Below 300 free blocks a Clean page goes whatever its usage.
    // free_blocks is one reading for the whole bin.
    if (page.Usage >= 2 && free_blocks < low_water) {
      page.Usage -= 2;
    } else if (page.Usage > 0) {
      --page.Usage;
    }
    if (page.State == PageClean && (page.Usage <= 1 || free_blocks < kLowFreeBlocks)) {
      KcSetPageState(cache, &page, PageFree);
      ++freed;
    }
  }
  return freed;
}

struct Noted {
  UCHAR state;
  USHORT disk;
  ULONG low;
  ULONG high;
};

// A dirty page noted for a disk whose slot was empty: freed only if its entry still
// holds that page, Dirty, and the slot is still empty (the entry may have been reused).
void FreeUnregistered(KeldPageCache* cache, ULONG bin, ULONG index, const Noted& noted) {
  KcLockBin(cache, bin);
  KeldCachePage& page = cache->HashTable[bin].Pages[index];
  if (page.State == PageDirty && page.OffsetLow == noted.low && page.OffsetHigh == noted.high &&
      page.Disk == noted.disk && !DiskRegistered(noted.disk)) {
    KcSetPageState(cache, &page, PageFree);
  }
  KcUnlockBin(cache, bin);
}

void FlushBin(KeldPageCache* cache, ULONG bin) {
  Noted noted[KC_PAGES_PER_BIN];
  KcLockBin(cache, bin);
  for (ULONG i = 0; i < KC_PAGES_PER_BIN; ++i) {
    const KeldCachePage& page = cache->HashTable[bin].Pages[i];
    noted[i] = Noted{page.State, page.Disk, page.OffsetLow, page.OffsetHigh};
  }
  // The lock is dropped before acting because KcFlushPage takes a bin lock itself and may sleep,
  // which is not allowed while a spin lock is held.
  KcUnlockBin(cache, bin);
  if (KcFlushPassHook) KcFlushPassHook(bin);
  for (ULONG i = 0; i < KC_PAGES_PER_BIN; ++i) {
    if (noted[i].state != PageDirty) continue;
    if (DiskRegistered(noted[i].disk)) {
      KcFlushPage(cache, noted[i].low, noted[i].high, noted[i].disk);
    } else {
      FreeUnregistered(cache, bin, i, noted[i]);
    }
  }
}

}  // namespace

void KcResetMonitor() {
  // Read starts one slot ahead of write, so the slot read is the oldest in the ring. The sums then
  // span one sample less than the ring's size, 40 or 4, which is what the averages divide by.
  KcMonitor = KcMonitorState{};
  KcMonitor.DirtyRead = 1;
  KcMonitor.InFlightRead = 1;
}

KcBackgroundThreads* KcStartBackground() {
  auto* threads =
      static_cast<KcBackgroundThreads*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcBackgroundThreads), kThreadsTag));
  if (!threads) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "Background", sizeof(KcBackgroundThreads));
    return nullptr;
  }
  // Value-initialised, so worker slots not yet filled are null and KcStopBackground can take a
  // half-started set.
  new (threads) KcBackgroundThreads{};
  threads->Context.Cache = KcDriver.Cache;
  KcEnableCaching();
  struct Thread {
    KcWorker** slot;
    KcWorkerRoutine routine;
    ULONG period;
    PVOID context;
    const char* name;
    const char* failure;
  };
  const Thread order[] = {
      {&threads->Aging, KcAgePages, KcSettings.DMThreadInterval, KcDriver.Cache, "dmThread",
       "DataManagement thread failed."},
      {&threads->Monitor, KcMonitorDirty, KcSettings.FlushMonitorInterval, &threads->Context, "monitor",
       "Monitor flush thread failed."},
      {&threads->Flush, KcFlushThread, KcSettings.FlushThreadInterval, &threads->Context, "flush",
       "Flush thread failed."},
  };
  for (const Thread& thread : order) {
    *thread.slot = KcCreateWorker(thread.routine, thread.period, kThreadPriority, thread.context, thread.name);
    if (!*thread.slot) {
      KcLogEventText(KELD_EVENT_SYSTEM_ERROR, 0, thread.failure);
      KcStopBackground(threads);
      return nullptr;
    }
  }
  // The flush worker may already have run by now; it then saw null here and left its period alone.
  threads->Context.FlushWorker.store(threads->Flush);
  return threads;
}

void KcStopBackground(KcBackgroundThreads* threads) {
  if (!threads) return;
  // Monitor and flush hold a pointer to Context inside this block, so the workers are stopped
  // before it is freed.
  for (KcWorker* worker : {threads->Aging, threads->Flush, threads->Monitor}) {
    if (worker) KcStopWorker(worker);
  }
  threads->~KcBackgroundThreads();
  ExFreePoolWithTag(threads, kThreadsTag);
}

void KcAgePages(PVOID context) {
  auto* cache = static_cast<KeldPageCache*>(context);
  KcChunkPool* pool = KcDriver.ChunkPool;
  const ULONG bins = Bins();
  if (bins == 0) return;
  const LONG low_water = static_cast<LONG>(2 * pool->BlocksPerChunk);
  ULONG bin = cache->AgingCursor % bins;
  ULONG freed = 0;
  // The goal is checked between bins, so the bin that reaches it is still finished and the count
  // can go past it. With 1024 bins a pass visits at most 32.
  for (ULONG visited = 0; visited < bins / kAgingShare && freed < KcSettings.PageTrimGoal; ++visited) {
    KcLockRecord* lock = KcBinLockRecord(cache, bin);
    // A bin whose lock is not obtained is skipped for this pass; the cursor still moves on.
    if (KcAcquireSpinLockChecked(lock)) {
      freed += AgeBin(cache, bin, KcRead(pool->FreeBlocks), low_water);
      KfReleaseSpinLock(&lock->Lock, lock->OldIrql);
    }
    bin = (bin + 1) % bins;
  }
  cache->AgingCursor = bin;
}

void KcMonitorDirty(PVOID context) {
  auto* shared = static_cast<KcFlushContext*>(context);
  KcComputeFlushQuota(shared->Cache, KcRead(KcStatistics.DirtyPages));
}

ULONG KcComputeFlushQuota(KeldPageCache* cache, ULONG dirty_now) {
  KcMonitorState& m = KcMonitor;
  // The oldest sample leaves the sum as the new one enters, so the ring is not summed again on
  // each call.
  m.DirtySum = m.DirtySum - static_cast<LONG>(m.Dirty[m.DirtyRead]) + static_cast<LONG>(dirty_now);
  m.Dirty[m.DirtyWrite] = dirty_now;
  m.DirtyWrite = (m.DirtyWrite + 1) % KC_DIRTY_RING;
  m.DirtyRead = (m.DirtyRead + 1) % KC_DIRTY_RING;
  const LONG average_dirty = m.DirtySum / static_cast<LONG>(KC_DIRTY_RING - 1);

  m.InFlightSum -= static_cast<LONG>(m.InFlight[m.InFlightRead]);
  m.InFlightRead = (m.InFlightRead + 1) % KC_IN_FLIGHT_RING;
  const LONG in_flight_now = KcRead(cache->InFlightCacheWrites);
  m.InFlight[m.InFlightWrite] = static_cast<ULONG>(in_flight_now);
  m.InFlightWrite = (m.InFlightWrite + 1) % KC_IN_FLIGHT_RING;
  m.InFlightSum += in_flight_now;
  const LONG average_in_flight = m.InFlightSum / static_cast<LONG>(KC_IN_FLIGHT_RING - 1);

  const auto interval = static_cast<LONGLONG>(cache->FlushInterval);
  const auto rate = static_cast<LONGLONG>(cache->FlushRate);
  // The settings' range keeps it at 10 s or more.
  const LONGLONG look_ahead = KcSettings.FlushLookAhead / 1000;
  LONGLONG target = (average_dirty / look_ahead) * interval / 1000;
  if (dirty_now > 0 && target >= 0) target = 1;
  // Integer steps: a rate of 1024 gives 256, and 256 * 200 ms / 1000 is a quota of 51.
  LONGLONG current = ((rate * 1024) / 4096) * interval / 1000;
  Publish(cache->AverageDirtyPages, static_cast<ULONG>(average_dirty));
  Publish(cache->AverageInFlightWrites, static_cast<ULONG>(average_in_flight));

  if (++m.Samples == 4) {
    m.Samples = 0;
    // With a look-ahead of 10, going from 51 towards 0 adds -51 / 10 = -5 and gives 46. Division
    // truncates towards zero, so a fall stops once the gap is under 10, at 9 for a target of 0. A
    // rise adds 1 so that a small gap still moves, and waits while writes in flight are high; at
    // 200 ms their average must be under 102.
    const LONGLONG delta = target - current;
    if (delta <= 0) {
      current += delta / look_ahead;
    } else if (in_flight_now < kWriteThrottle && average_in_flight < interval * 512 / 1000) {
      current += delta / look_ahead + 1;
    }
    // The inverse of the step from rate to quota: 46 becomes 230, then a rate of 920. The interval
    // must not be zero.
    cache->FlushRate = static_cast<ULONG>(((current * 1000 / interval) * 4096) / 1024);
  }
  Publish(cache->FlushQuota, static_cast<ULONG>(current));
  return static_cast<ULONG>(current);
}

void KcFlushThread(PVOID context) {
  auto* shared = static_cast<KcFlushContext*>(context);
  KeldPageCache* cache = shared->Cache;
  KcFlushPass(cache, KcRead(KcStatistics.DirtyPages), KcRead(cache->AverageDirtyPages));
  // The first period is FlushThreadInterval; the cache's flush interval governs the rest.
  KcWorker* self = shared->FlushWorker.load();
  // The counter is tested before it is raised, so the first run leaves the period alone and later
  // runs set it.
  if (shared->FlushCalls++ > 0 && self) KcSetWorkerInterval(self, cache->FlushInterval);
}

void KcFlushPass(KeldPageCache* cache, ULONG dirty_now, ULONG average_dirty) {
  if (average_dirty == 0 || KcRead(cache->FlushQuota) < 1 || dirty_now < 1) return;
  const ULONG bins = Bins();
  const ULONG words = cache->MaskWords;
  if (words == 0) return;
  const ULONG start = cache->FlushCursor % words;
  for (ULONG step = 0; step < words; ++step) {
    const ULONG word = (start + step) % words;
    if (KcRead(cache->CBinBitMask[word]) == 0) continue;
    // A nonzero word sends the pass through all of its bins, whichever bits are set. The second
    // bound ends the last word early when the number of bins is not a multiple of 32.
    for (ULONG bit = 0; bit < 32 && word * 32 + bit < bins; ++bit) FlushBin(cache, word * 32 + bit);
  }
  cache->FlushCursor = start;
  InterlockedIncrement(&cache->FlushPasses);
}

void KcFlushPage(KeldPageCache* cache, ULONG offset_low, ULONG offset_high, USHORT disk) {
  const ULONG bin = KcBinOf(offset_low);
  KeldIoRequest* record = nullptr;
  bool lost = false;
  KcLockBin(cache, bin);
  KeldCachePage* page = KcLookupPage(cache, offset_low, offset_high, disk);
  if (page && page->State == PageDirty) {
    // No record: the page stays Dirty for a later pass.
    record = KcStartWriteBack(cache, page);
    // No record and a Free page means the entry was given up without a write; this is noted under
    // the lock and logged after it.
    lost = !record && page->State == PageFree;
  } else if (page && page->State == PageClean && page->Usage >= 2) {
    // The flush pass gets here when a page it noted as Dirty has turned Clean since.
    KcSetPageState(cache, page, PageFree);
  }
  KcUnlockBin(cache, bin);
  if (lost) KcLogLostPages(1, disk);
  if (record) KcSendWriteBack(cache, record, KcFlushWriteDone);
  // The write is already sent, so the count may be above 512; waiting here delays the pass's next
  // page. A negative time is relative, so each poll sleeps 100 µs.
  while (KcRead(cache->InFlightCacheWrites) > kWriteThrottle) {
    LARGE_INTEGER wait;
    wait.QuadPart = -kThrottlePoll;
    KeDelayExecutionThread(KernelMode, FALSE, &wait);
  }
}
