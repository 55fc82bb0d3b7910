// The level 2's process-wide state, shared by its store, its usage thread and its
// statistics. Internal to this folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_set>

#include "clcache/pages/l2/l2_cache.h"
#include "clcache/support/messages/engine_clock.h"
#include "clcache/support/pools/pool.h"
#include "core/vq_sync.h"

struct L2Counters {
  std::atomic<uint64_t> hits{0}, misses{0}, stores{0}, failedStores{0}, loads{0};
  std::atomic<uint64_t> discarded{0}, evictedOut{0}, evictClaimed{0};
  std::atomic<uint64_t> growthSignals{0}, raises{0}, forcedCuts{0}, ceilingCuts{0}, memoryCuts{0};
  std::atomic<uint64_t> claimedNow{0}, claimedPeak{0};
  std::atomic<uint64_t> peakUsed{0}, lowestFree{~uint64_t(0)};
};

struct L2State {
  CacheEvictOwner owner;  // first: the pool finds its evict table here
  L2Environment environment;
  CVQCachePool* pool = nullptr;
  uint32_t tag = 0;  // "L2 Dce"
  uint32_t slots = 0;
  std::unique_ptr<Lch*[]> hash;
  Dce* head = nullptr;
  Dce* tail = nullptr;
  uint32_t entries = 0;
  std::atomic<uint64_t> limit{0};
  std::atomic<uint64_t> ceiling{0};
  std::atomic<uint64_t> minimumFree{0};
  uint64_t totalMemory = 0;
  std::atomic<bool> on{false};
  std::atomic<bool> hasStored{false};
  std::atomic<bool> stop{false};
  bool lastFailureNotOutOfMemory = false;  // under the level-2 mutex
  std::unique_ptr<uint8_t[]> scratch;      // 32 KB, under the level-2 mutex
  VQHANDLE mutex = VQ_NO_HANDLE;
  VQHANDLE usageMutex = VQ_NO_HANDLE;
  std::unique_ptr<EngineGate> gate;
  std::thread thread;
  L2Counters counters;
  // Filled by L2OnEvict during a shrink, emptied by L2SetLimit (level-2 mutex).
  Lch* evicted = kEndOfChain;              // headers to release, through their hash link
  std::unordered_set<void*> pendingFree;   // chain elements outside the acres given back
};

L2State& L2();

inline constexpr uint32_t kL2ScratchBytes = 32768;
inline constexpr uint32_t kL2Piece = 512;

class L2Hold {
 public:
  explicit L2Hold(VQHANDLE mutex) : mutex_(mutex) { VQMutexAcquire(mutex_); }
  ~L2Hold() { release(); }
  void release() {
    if (held_) VQMutexRelease(mutex_);
    held_ = false;
  }
  L2Hold(const L2Hold&) = delete;
  L2Hold& operator=(const L2Hold&) = delete;

 private:
  VQHANDLE mutex_;
  bool held_ = true;
};
