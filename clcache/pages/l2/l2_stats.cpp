/*
 * Fills the cache statistics record in one of three layouts, chosen by the version the caller put
 * in its first four bytes. Each fill first gathers the level-1, pool, tag and memory figures into
 * one struct, then writes them at fixed offsets, with the event counters read straight from the
 * shared state. Versions 3 and 4 share their first 140 bytes and differ after that. No lock is
 * taken here and the values are read one by one, so a record filled while the cache is working is
 * not a single snapshot.
 */
#include "clcache/pages/l2/l2_stats.h"

#include <cstring>

#include "clcache/pages/l1/l1_cache.h"
#include "clcache/pages/l2/l2_state.h"
#include "clcache/support/messages/memory_tags.h"

namespace {

// Amounts too large for 32 bits are held at the maximum: 6 GB free reads as 0xFFFFFFFF, not as a
// misleading 2 GB.
void put32(uint8_t* record, uint32_t offset, uint64_t value) {
  uint32_t v = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
  std::memcpy(record + offset, &v, 4);
}
// Counters keep their low 32 bits and wrap, so the difference between two readings stays right
// modulo 2^32.
void putLow32(uint8_t* record, uint32_t offset, uint64_t value) {
  uint32_t v = uint32_t(value);
  std::memcpy(record + offset, &v, 4);
}
// Copied bytewise because the 64-bit fields start at offset 4 and are not 8-aligned in the record.
void put64(uint8_t* record, uint32_t offset, uint64_t value) { std::memcpy(record + offset, &value, 8); }

struct Figures {
  uint64_t l1Total = 0, l1HandedOut = 0, l1InUse = 0, l1Hits = 0, l1Misses = 0;
  uint64_t used = 0, peak = 0, lowestFree = 0, dceBytes = 0, compression = 0, limit = 0;
  uint64_t freeNow = 0, allTags = 0;
};

Figures gather(CL1Cache* level1) {
  Figures f;
  L2State& s = L2();
  if (level1) {
    CL1Cache* cache = level1;
    f.l1Total = cache->totalBytes();
    f.l1HandedOut = cache->allocatedBytes();
    f.l1InUse = cache->inUseBytes();
    f.l1Hits = cache->GetHits();
    f.l1Misses = cache->GetMisses();
  }
  if (s.pool) {
    f.used = L2PoolBytesInUse();
    f.peak = s.counters.peakUsed.load();
  }
  uint64_t lowest = s.counters.lowestFree.load();
  // The counter starts at all ones so that any first reading is lower; until then the record shows
  // 0.
  f.lowestFree = lowest == ~uint64_t(0) ? 0 : lowest;
  if (s.environment.tags) {
    f.dceBytes = s.environment.tags->total(s.tag);
    f.allTags = s.environment.tags->totalOfAll();
  }
  // The size of the compression buffer, 32 KB while it exists, not an amount saved by compression.
  f.compression = s.scratch ? 0x8000 : 0;
  f.limit = s.limit.load();
  f.freeNow = s.environment.figures ? s.environment.figures->freeMemory() : 0;
  return f;
}

// Offsets 0 to 139 of versions 3 and 4.
void fillWide(const Figures& f, uint32_t version, uint8_t* record) {
  const L2Counters& c = L2().counters;
  put32(record, 0, version);
  put64(record, 4, f.l1Total);
  put64(record, 12, f.l1HandedOut);
  put64(record, 20, f.l1InUse);
  put64(record, 28, f.l1Hits);
  put64(record, 36, f.l1Misses);
  put64(record, 44, f.used);
  put64(record, 52, f.peak);
  put64(record, 60, f.lowestFree);
  put64(record, 68, f.dceBytes);
  put64(record, 76, f.compression);
  put64(record, 84, f.limit);
  put64(record, 92, c.hits.load());
  put64(record, 100, c.misses.load());
  put64(record, 108, c.stores.load());
  put64(record, 116, c.failedStores.load());
  put64(record, 124, c.loads.load());
  put64(record, 132, 0);
}

}  // namespace

void L2StatsV2(CL1Cache* level1, uint8_t* record) {
  Figures f = gather(level1);
  const L2Counters& c = L2().counters;
  put32(record, 0, 2);
  // In this version only the three level-1 sizes are in KB; the level-2 sizes and memory figures
  // below stay in bytes.
  put32(record, 4, f.l1Total / 1024);
  put32(record, 8, f.l1HandedOut / 1024);
  put32(record, 12, f.l1InUse / 1024);
  putLow32(record, 16, f.l1Hits);
  putLow32(record, 20, f.l1Misses);
  put32(record, 24, f.used);
  put32(record, 28, f.peak);
  put32(record, 32, f.lowestFree);
  put32(record, 36, f.dceBytes);
  put32(record, 40, f.compression);
  put32(record, 44, f.limit);
  putLow32(record, 48, c.hits.load());
  putLow32(record, 52, c.misses.load());
  putLow32(record, 56, c.stores.load());
  putLow32(record, 60, c.failedStores.load());
  putLow32(record, 64, c.loads.load());
  put32(record, 68, 0);
  put32(record, 72, f.freeNow);
  put32(record, 76, f.allTags);
}

void L2StatsV3(CL1Cache* level1, uint8_t* record) {
  Figures f = gather(level1);
  fillWide(f, 3, record);
  put64(record, 140, f.freeNow);
  put64(record, 148, f.allTags);
}

void L2StatsV4(CL1Cache* level1, uint8_t* record) {
  Figures f = gather(level1);
  const L2State& s = L2();
  const L2Counters& c = s.counters;
  fillWide(f, 4, record);
  put64(record, 140, s.ceiling.load());
  // The total of the tags with the element tag's share replaced by the pool bytes in use: 500 in
  // total, 200 under the tag and 150 in use give 450.
  put64(record, 148, f.allTags - f.dceBytes + f.used);
  put64(record, 156, c.discarded.load());
  put64(record, 164, c.evictedOut.load());
  put64(record, 172, c.evictClaimed.load());
  put64(record, 180, c.growthSignals.load());
  put64(record, 188, c.raises.load());
  put64(record, 196, c.forcedCuts.load());
  put64(record, 204, c.ceilingCuts.load());
  put64(record, 212, c.memoryCuts.load());
  put64(record, 220, s.minimumFree.load());
  put64(record, 228, 0);
  put64(record, 236, 0);
  put64(record, 244, c.claimedNow.load());
  put64(record, 252, c.claimedPeak.load());
  put64(record, 260, f.freeNow);
  put64(record, 268, f.allTags);
}

int32_t L2FillStats(CL1Cache* level1, uint8_t* record) {
  uint32_t version = 0;
  // Read before anything is written, since the fill functions overwrite these same four bytes with
  // the version.
  std::memcpy(&version, record, 4);
  switch (version) {
    case 2: L2StatsV2(level1, record); return 0;
    case 3: L2StatsV3(level1, record); return 0;
    case 4: L2StatsV4(level1, record); return 0;
    default: return int32_t(0x80004005);
  }
}
