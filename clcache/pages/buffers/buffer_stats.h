// The buffer manager's engine-wide statistics, and the 46-word block of
// `GetBufferStatistics`: the level-1 cache's counters followed by these. Counters are
// atomic (reclaim passes and allocations on any thread update them); the block carries
// 64-bit values low word first. Zeroed when the level-1 cache is destroyed.
#pragma once

#include <atomic>
#include <cstdint>

struct IML1Cache;

struct VcdeBufferStats {
  std::atomic<uint64_t> reclaimCalls{0};
  std::atomic<uint64_t> buffersScanned{0};
  std::atomic<uint64_t> buffersReleased{0};
  std::atomic<uint64_t> mostScanned{0};   // in one pass
  std::atomic<uint64_t> mostReleased{0};  // in one pass
  std::atomic<uint64_t> allocatedAfterWait{0};  // right after waiting for another pass
  std::atomic<uint64_t> allocatedAfterPass{0};  // after a pass that released buffers
  std::atomic<uint64_t> longScans{0};  // more than half of a list of at least 500 buffers
  std::atomic<uint64_t> aggressivePasses{0};
  std::atomic<uint64_t> aggressiveByScanned{0};  // caused by the buffers scanned in vain
  std::atomic<uint64_t> longestRunBeforeLevel2{0};
  std::atomic<uint32_t> growths{0};  // of the level-1 cache by reclaim

  // One finished pass: its figures and the maxima.
  void countPass(uint64_t scanned, uint64_t released, uint32_t listLength);
  static void raiseTo(std::atomic<uint64_t>& most, uint64_t value);
  void reset();
};

inline constexpr uint32_t kBufferStatisticsWords = 46;

// Fills `words`; without a level-1 cache its words (0-15, 36-41) are 0.
void GetBufferStatistics(const VcdeBufferStats& stats, IML1Cache* level1, uint32_t words[kBufferStatisticsWords]);
