/*
 * Keeps counters of buffer reclaim passes and lays them out, with the level 1 cache's figures, as
 * an array of 32-bit words. Passes add to the counters through countPass, and GetBufferStatistics
 * reads them one at a time. All accesses are relaxed atomics, so no count is lost, but a reading
 * taken during a pass may mix old and new values.
 */
#include "clcache/pages/buffers/buffer_stats.h"

#include <cstring>

#include "clcache/pages/l1/l1_interfaces.h"

namespace {

// Low half first: the value 0x100000002 gives 2 at `at` and 1 at `at + 1`.
void put64(uint32_t* words, uint32_t at, uint64_t value) {
  words[at] = uint32_t(value);
  words[at + 1] = uint32_t(value >> 32);
}

uint64_t get(const std::atomic<uint64_t>& value) { return value.load(std::memory_order_relaxed); }

}  // namespace

void VcdeBufferStats::raiseTo(std::atomic<uint64_t>& most, uint64_t value) {
  uint64_t seen = most.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`. Raising 5 to 9 while another thread stores 12 leaves `seen`
  // at 12 and ends the loop, so the maximum never drops.
  while (seen < value && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void VcdeBufferStats::countPass(uint64_t scanned, uint64_t released, uint32_t listLength) {
  reclaimCalls.fetch_add(1, std::memory_order_relaxed);
  buffersScanned.fetch_add(scanned, std::memory_order_relaxed);
  buffersReleased.fetch_add(released, std::memory_order_relaxed);
  raiseTo(mostScanned, scanned);
  raiseTo(mostReleased, released);
  // For a list of 500, 251 scanned buffers make a long scan and 250 do not; shorter lists are not
  // counted.
  if (listLength >= 500 && scanned > listLength / 2) longScans.fetch_add(1, std::memory_order_relaxed);
}

void VcdeBufferStats::reset() {
  for (auto* counter : {&reclaimCalls, &buffersScanned, &buffersReleased, &mostScanned, &mostReleased,
                        &allocatedAfterWait, &allocatedAfterPass, &longScans, &aggressivePasses,
                        &aggressiveByScanned, &longestRunBeforeLevel2})
    counter->store(0, std::memory_order_relaxed);
  growths.store(0, std::memory_order_relaxed);
}

void GetBufferStatistics(const VcdeBufferStats& stats, IML1Cache* level1, uint32_t words[kBufferStatisticsWords]) {
  // Words not written below stay 0, among them 37 and 44, and the whole cache part when `level1`
  // is null.
  std::memset(words, 0, kBufferStatisticsWords * sizeof(uint32_t));
  if (level1) {
    const uint64_t cache[] = {level1->GetAccountedBytes(), level1->GetAccountCount(),  level1->GetExtra1(),
                              level1->GetExtra2(),         level1->GetExtra3(),        level1->GetAllocRequests(),
                              level1->GetAllocExact(),     level1->GetAllocSplit()};
    // Eight values fill words 0 to 15, so the order of `cache` is the output layout.
    for (uint32_t i = 0; i < 8; ++i) put64(words, 2 * i, cache[i]);
    words[36] = level1->GetListLength();
    put64(words, 38, level1->GetListPeak());
    put64(words, 40, uint64_t(level1->GetBuffersInUse()));
  }
  const std::atomic<uint64_t>* own[] = {&stats.reclaimCalls,       &stats.buffersScanned,     &stats.buffersReleased,
                                        &stats.mostScanned,        &stats.mostReleased,       &stats.allocatedAfterWait,
                                        &stats.allocatedAfterPass, &stats.longScans,          &stats.aggressivePasses,
                                        &stats.aggressiveByScanned};
  // Ten counters fill words 16 to 35, the last at 34; moving an entry of `own` would move its
  // words.
  for (uint32_t i = 0; i < 10; ++i) put64(words, 16 + 2 * i, get(*own[i]));
  put64(words, 42, get(stats.longestRunBeforeLevel2));
  words[45] = stats.growths.load(std::memory_order_relaxed);
}
