#include "keld/drivers/cache/testing/cache_invariants.h"

#include <array>
#include <set>
#include <sstream>

#include "keld/drivers/cache/codec.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/lzo1x_decompress.h"
#include "keld/drivers/cache/page_cache.h"

namespace keld::testing {
namespace {

struct Faults {
  std::vector<std::string> lines;
  template <class... Parts>
  void Add(const Parts&... parts) {
    std::ostringstream line;
    (line << ... << parts);
    lines.push_back(line.str());
  }
};

// Whether the chain decodes to a whole page, read through the windows as the codec
// reads it (no statistic changes).
bool Decodes(KcChunkPool* pool, const KcBlockLink* chain, UCHAR codec) {
  std::array<UCHAR, 4096> stream{};
  std::array<UCHAR, 4096> page{};
  ULONG count = 0;
  KcBeginMapping(pool->FastMap);
  for (const KcBlockLink* link = chain; link && count < 8; link = link->Next, ++count) {
    const auto* block = static_cast<const UCHAR*>(
        KcMapChunkPage(pool->FastMap, link->Chunk->Memory, KcBlockIndex(link) * KC_BLOCK_SIZE));
    if (block) std::copy(block, block + KC_BLOCK_SIZE, stream.begin() + count * KC_BLOCK_SIZE);
  }
  KcEndMapping(pool->FastMap);
  if (codec == KC_CODEC_RAW) return count == 8;
  return codec == KC_CODEC_LZO && KcLzo1xDecompress(stream.data(), count * KC_BLOCK_SIZE, page.data());
}

void CheckPool(KcChunkPool* pool, const std::set<const KcBlockLink*>& in_chains, Faults& faults) {
  LONG on_lists = 0;
  std::set<const KcBlockLink*> free_links;
  for (ULONG p = 0; p < pool->ProcessorCount; ++p) {
    const KcFreeList& list = pool->Lists[p];
    LONG length = 0;
    const KcBlockLink* last = nullptr;
    for (const KcBlockLink* link = list.Head; link; link = link->Next) {
      ++length;
      last = link;
      if (!free_links.insert(link).second) faults.Add("a free block is twice on the lists (list ", p, ")");
      if (in_chains.count(link)) faults.Add("a block in a chain is on the free list of processor ", p);
      if (link->Chunk->Processor != p) faults.Add("a block of processor ", link->Chunk->Processor, " is on list ", p);
      if (link->Chunk->State != KC_CHUNK_ACTIVE) faults.Add("a block of a retiring chunk is on list ", p);
    }
    if (length != list.FreeCount) faults.Add("list ", p, " holds ", length, " blocks but counts ", list.FreeCount);
    if (list.Tail != last) faults.Add("list ", p, " has a wrong tail");
    on_lists += length;
  }
  LONG collected = 0;
  LONG total = 0;
  for (const KcChunk* chunk = pool->Chunks; chunk; chunk = chunk->Next) {
    total += static_cast<LONG>(chunk->BlockCount);
    for (const KcBlockLink* link = chunk->CollectedHead; link; link = link->Next) {
      ++collected;
      if (in_chains.count(link) || free_links.count(link)) faults.Add("a collected block is also elsewhere");
    }
  }
  if (on_lists != pool->FreeBlocks) faults.Add("the lists hold ", on_lists, " blocks, the pool counts ", pool->FreeBlocks);
  if (static_cast<LONG64>(KcStatistics.FreeBlocks) != pool->FreeBlocks) {
    faults.Add("offset 152 shows ", KcStatistics.FreeBlocks, " free blocks, the pool ", pool->FreeBlocks);
  }
  if (total != pool->TotalBlocks) faults.Add("the chunks hold ", total, " blocks, the pool counts ", pool->TotalBlocks);
  const LONG in_use = static_cast<LONG>(in_chains.size());
  if (pool->FreeBlocks + in_use + collected != pool->TotalBlocks) {
    faults.Add("free ", pool->FreeBlocks, " + in chains ", in_use, " + collected ", collected, " != total ",
               pool->TotalBlocks);
  }
}

}  // namespace

std::vector<std::string> CacheInvariantFaults() {
  Faults faults;
  KeldPageCache* cache = KcDriver.Cache;
  KcChunkPool* pool = KcDriver.ChunkPool;
  if (!cache || !pool) return {"the cache is not running"};
  const ULONG bins = KcSettings.HashTableEntries;
  std::array<ULONG, 5> by_state{};
  std::array<ULONG, 8> by_blocks{};
  ULONG with_content = 0, dirty = 0;
  std::set<const KcBlockLink*> in_chains;
  for (ULONG b = 0; b < bins; ++b) {
    bool bin_dirty = false;
    for (ULONG e = 0; e < KC_PAGES_PER_BIN; ++e) {
      const KeldCachePage& page = cache->HashTable[b].Pages[e];
      if (page.Bin != b) faults.Add("entry ", e, " of bin ", b, " names bin ", page.Bin);
      if (page.State < PageFree || page.State > PageBusy) {
        faults.Add("entry ", e, " of bin ", b, " has state ", int{page.State});
        continue;
      }
      ++by_state[page.State];
      if (page.State != PageFree) ++with_content;
      if (page.State == PageDirty) {
        ++dirty;
        bin_dirty = true;
      }
      ULONG length = 0;
      for (const KcBlockLink* link = page.Blocks; link && length <= 8; link = link->Next, ++length) {
        if (!in_chains.insert(link).second) faults.Add("a block of bin ", b, " entry ", e, " is in two chains");
      }
      if (length > 8) faults.Add("bin ", b, " entry ", e, " has a chain longer than 8");
      if (length >= 1 && length <= 8) ++by_blocks[length - 1];
      if (page.State == PageFree) {
        if (page.OffsetLow != KC_NO_OFFSET || page.OffsetHigh != KC_NO_OFFSET || page.Blocks || page.Usage != 0) {
          faults.Add("free entry ", e, " of bin ", b, " keeps an offset, blocks or usage");
        }
      } else if (page.State == PageClean || page.State == PageDirty) {
        const bool shaped = page.Codec == KC_CODEC_RAW ? length == 8 : page.Codec == KC_CODEC_LZO && length >= 1;
        if (!shaped || !Decodes(pool, page.Blocks, page.Codec)) {
          faults.Add("bin ", b, " entry ", e, " (codec ", int{page.Codec}, ", ", length, " blocks) does not decode");
        }
      }
    }
    const bool bit = (cache->CBinBitMask[b / 32] >> (b % 32)) & 1;
    if (bit != bin_dirty) faults.Add("bin ", b, (bin_dirty ? " holds a dirty page without" : " has"), " its mask bit");
  }
  if (KcStatistics.EntriesByState[0] != 0) faults.Add("entries counted in state 0");
  for (UCHAR s = PageFree; s <= PageBusy; ++s) {
    if (KcStatistics.EntriesByState[s] != by_state[s]) {
      faults.Add("state ", int{s}, ": ", by_state[s], " entries, counted ", KcStatistics.EntriesByState[s]);
    }
  }
  if (KcStatistics.PagesWithContent != with_content) {
    faults.Add("offset 4 counts ", KcStatistics.PagesWithContent, ", entries with content ", with_content);
  }
  if (KcStatistics.DirtyPages != dirty) faults.Add("offset 8 counts ", KcStatistics.DirtyPages, ", dirty ", dirty);
  if (KcStatistics.BlocksInUse != static_cast<LONG>(in_chains.size())) {
    faults.Add("offset 12 counts ", KcStatistics.BlocksInUse, ", blocks in chains ", in_chains.size());
  }
  for (ULONG n = 0; n < 8; ++n) {
    if (KcStatistics.PagesByBlocks[n] != by_blocks[n]) {
      faults.Add("histogram entry ", n + 1, " counts ", KcStatistics.PagesByBlocks[n], ", chains ", by_blocks[n]);
    }
  }
  CheckPool(pool, in_chains, faults);
  return faults.lines;
}

}  // namespace keld::testing
