// The cache's three periodic threads: aging ("dmThread") lowers usage counts and frees
// cold clean pages, the monitor ("monitor") samples the dirty count into moving averages
// and a flush quota, and the flush thread ("flush") writes dirty pages back.
//
// The quota is a gate only: once a page is dirty its target is one page, it never falls
// below 1 after the first sample, and a pass writes every dirty page it finds. Nothing
// here paces the write-backs beyond the 512 writes in flight a flush page waits under.
#pragma once

#include <atomic>

#include "platform/ksim/kernel.h"

struct KeldPageCache;
struct KcWorker;

// What the monitor and flush threads share: the cache, and the flush worker, published
// once it exists, so the flush thread can set its own period.
struct KcFlushContext {
  KeldPageCache* Cache;
  std::atomic<KcWorker*> FlushWorker;
  ULONG FlushCalls;  // the flush thread's own
};

// Tag "kdGB".
struct KcBackgroundThreads {
  KcWorker* Aging;
  KcWorker* Flush;
  KcWorker* Monitor;
  KcFlushContext Context;
};

// The monitor's windows: the last 40 dirty counts and the last 4 in-flight counts.
constexpr ULONG KC_DIRTY_RING = 41;
constexpr ULONG KC_IN_FLIGHT_RING = 5;
struct KcMonitorState {
  ULONG Dirty[KC_DIRTY_RING];
  LONG DirtySum;
  ULONG DirtyWrite;
  ULONG DirtyRead;
  ULONG InFlight[KC_IN_FLIGHT_RING];
  LONG InFlightSum;
  ULONG InFlightWrite;
  ULONG InFlightRead;
  ULONG Samples;  // 0 to 3
};
extern KcMonitorState KcMonitor;
// Zeroed samples: each load starts from them.
void KcResetMonitor();

// Enables caching, then starts the threads: the set, or null after the events.
KcBackgroundThreads* KcStartBackground();
// Stops aging, flush and monitor in that order and frees the set; accepts null.
void KcStopBackground(KcBackgroundThreads* threads);

void KcAgePages(PVOID cache);
void KcMonitorDirty(PVOID context);
void KcFlushThread(PVOID context);
// The new quota, also stored in the cache.
ULONG KcComputeFlushQuota(KeldPageCache* cache, ULONG dirty_now);
void KcFlushPass(KeldPageCache* cache, ULONG dirty_now, ULONG average_dirty);
void KcFlushPage(KeldPageCache* cache, ULONG offset_low, ULONG offset_high, USHORT disk);

// White-box tests only: called by a flush pass with each bin's number once its entries
// are noted and its lock dropped, before the pass acts on them.
extern void (*KcFlushPassHook)(ULONG bin);
