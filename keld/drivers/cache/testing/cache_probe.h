// White-box access to an in-process cache image: the settings and statistics blocks by
// offset, the state, the subsystem references, the connected bytes, the fast map's and
// the IRP pool's internals, and faults of the page store (failing block takes, damaged
// page content).
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "keld/drivers/cache/chunk_pool.h"
#include "keld/drivers/cache/codec.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/fast_map.h"
#include "keld/drivers/cache/irp_pool.h"
#include "keld/drivers/cache/page_cache.h"

namespace keld::testing {

inline ULONG SettingsWord(size_t offset) {
  ULONG word;
  std::memcpy(&word, reinterpret_cast<const UCHAR*>(&KcSettings) + offset, sizeof word);
  return word;
}

inline ULONG64 SettingsQuad(size_t offset) {
  ULONG64 quad;
  std::memcpy(&quad, reinterpret_cast<const UCHAR*>(&KcSettings) + offset, sizeof quad);
  return quad;
}

inline ULONG StatisticsWord(size_t offset) {
  ULONG word;
  std::memcpy(&word, reinterpret_cast<const UCHAR*>(&KcStatistics) + offset, sizeof word);
  return word;
}

inline ULONG64 StatisticsQuad(size_t offset) {
  ULONG64 quad;
  std::memcpy(&quad, reinterpret_cast<const UCHAR*>(&KcStatistics) + offset, sizeof quad);
  return quad;
}

inline LONG CacheState() { return KcDriver.State; }
inline const KcDriverData& Driver() { return KcDriver; }
inline KcFastMap* FastMap() { return KcDriver.FastMap; }
inline KcIrpPool* IrpPool() { return KcDriver.IrpPool; }

// The pool's free entries, oldest first.
inline std::vector<KeldIoRequest*> FreeIrps(KcIrpPool* pool) {
  std::vector<KeldIoRequest*> entries;
  for (PLIST_ENTRY link = pool->Free.Flink; link != &pool->Free; link = link->Flink) {
    entries.push_back(CONTAINING_RECORD(link, KeldIoRequest, Link));
  }
  return entries;
}

// For its lifetime, every pooled request record but `leave` is taken, as by requests in
// flight: the cache's takes get extra records, or none where the pool refuses them.
class TakenRecords {
 public:
  explicit TakenRecords(size_t leave = 0) {
    while (KeldIoRequest* entry = KcGetIrp(KcDriver.IrpPool, 0, 0, 0, FALSE, 1)) taken_.push_back(entry);
    for (; leave > 0 && !taken_.empty(); --leave) {
      KcPutIrp(KcDriver.IrpPool, taken_.back());
      taken_.pop_back();
    }
  }
  ~TakenRecords() {
    for (KeldIoRequest* entry : taken_) KcPutIrp(KcDriver.IrpPool, entry);
  }
  TakenRecords(const TakenRecords&) = delete;
  TakenRecords& operator=(const TakenRecords&) = delete;

 private:
  std::vector<KeldIoRequest*> taken_;
};

// The next `count` block takes fail, as when no block is free (0 ends it).
inline void FailBlockTakes(LONG count) { InterlockedExchange(&KcFailingBlockTakes, count); }

// Damages the stored content of disk `disk`'s page at `offset` so that no load can decode
// it: its blocks are zeroed (an LZO stream of zeros overruns its input), and a raw page,
// whose zeros would load, is marked compressed. False when the page holds no content.
inline bool CorruptPageBlocks(USHORT disk, ULONG64 offset) {
  KeldPageCache* cache = KcDriver.Cache;
  const auto low = static_cast<ULONG>(offset);
  const auto high = static_cast<ULONG>(offset >> 32);
  const ULONG bin = KcBinOf(low);
  KcLockBin(cache, bin);
  KeldCachePage* page = KcLookupPage(cache, low, high, disk);
  const bool found = page && page->Blocks;
  if (found) {
    KcChunkPool* pool = KcDriver.ChunkPool;
    KcBeginMapping(pool->FastMap);
    PUCHAR addresses[8];
    const ULONG count = KcMapBlocks(pool, &page->Blocks, addresses);
    for (ULONG i = 0; i < count; ++i) std::memset(addresses[i], 0, KC_BLOCK_SIZE);
    KcEndMapping(pool->FastMap);
    page->Codec = KC_CODEC_LZO;
  }
  KcUnlockBin(cache, bin);
  return found;
}

}  // namespace keld::testing
