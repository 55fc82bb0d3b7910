/*
 * Builds lists of free extents from the bitmaps of PAT pages and manages the maps that hold them.
 * PatDescribe looks for a descriptor in the map's one-entry cache, then in the process-wide hash,
 * and otherwise scans the page's bitmap into a new one. An extent hangs in its descriptor's list
 * and in one of the map's bins, and both the map and the descriptor keep free-page sums that must
 * move with it. PageMapsStart has to succeed before maps are allocated, and PageMapFree undoes the
 * links before PageMapsStop takes the pool and mutex away.
 */
#include "clcache/files/page_map/pat_descriptors.h"

#include <new>

#include "clcache/files/format/pointer_codecs.h"
#include "clcache/files/format/page_format.h"
#include "clcache/files/open_file.h"
#include "clcache/support/engine_helpers.h"
#include "clcache/support/messages/memory_tags.h"
#include "clcache/support/pools/pool_api.h"
#include "core/vq_sync.h"

namespace clcache::page_map {
namespace {

constexpr int32_t kNoMemory = 101;
constexpr int kPositionBin = 0;
constexpr int kLongBin = 33;
constexpr uint32_t kBitmapStart = 32;

void count(VcdePageMaps& maps, uint32_t tag, uint64_t size, bool in) {
  if (!maps.tags) return;
  if (in) {
    maps.tags->add(tag, size, 1);
  } else {
    maps.tags->subtract(tag, size, 1);
  }
}

// Gives the address of the bucket's head so that callers can relink it. The callers here hold
// hashMutex.
VcdePatDescriptor** bucketOf(VcdePageMaps& maps, uint32_t handle, uint32_t patNumber) {
  return &maps.buckets[PatDescriptorBucket(handle, patNumber)];
}

VcdePatDescriptor* find(VcdePageMaps& maps, uint32_t handle, uint32_t patNumber, uint32_t generation) {
  for (VcdePatDescriptor* d = *bucketOf(maps, handle, patNumber); d; d = d->nextInHash) {
    // The bucket depends on handle and PAT number alone, so descriptors of several generations can
    // share a chain and the generation has to be compared too.
    if (d->fileHandle == handle && d->patNumber == patNumber && d->generation == generation) return d;
  }
  return nullptr;
}

void unhash(VcdePageMaps& maps, VcdePatDescriptor* descriptor) {
  for (VcdePatDescriptor** at = bucketOf(maps, descriptor->fileHandle, descriptor->patNumber); *at;
       at = &(*at)->nextInHash) {
    if (*at == descriptor) {
      *at = descriptor->nextInHash;
      return;
    }
  }
}

// Bin 0 is kept sorted by first page; the others take the newest first.
void placeInBin(VcdePageMap& map, VcdeFreeExtent* extent, int bin) {
  // Remembered so that takeOutOfBin knows which list to search.
  extent->bin = bin;
  VcdeFreeExtent** at = &map.bins[bin];
  if (bin == kPositionBin) {
    while (*at && (*at)->firstPage < extent->firstPage) at = &(*at)->nextInBin;
  }
  extent->nextInBin = *at;
  *at = extent;
}

void takeOutOfBin(VcdePageMap& map, VcdeFreeExtent* extent) {
  if (extent->bin < 0) return;
  for (VcdeFreeExtent** at = &map.bins[extent->bin]; *at; at = &(*at)->nextInBin) {
    if (*at == extent) {
      *at = extent->nextInBin;
      break;
    }
  }
  extent->bin = -1;
}

VcdeFreeExtent* newExtent(VcdePageMaps& maps, VcdePageMap& map) {
  if (VcdeFreeExtent* recycled = map.recycledExtents) {
    // The recycled list is chained through nextInDescriptor, so the link must be read before the
    // extent is reset. Its memory is already in the tag's figures and is not counted again.
    map.recycledExtents = recycled->nextInDescriptor;
    *recycled = VcdeFreeExtent{};
    return recycled;
  }
  auto* extent = new (std::nothrow) VcdeFreeExtent;
  if (extent) count(maps, maps.extentTag, sizeof(VcdeFreeExtent), true);
  return extent;
}

void deleteExtent(VcdePageMaps& maps, VcdeFreeExtent* extent) {
  delete extent;
  count(maps, maps.extentTag, sizeof(VcdeFreeExtent), false);
}

// Frees the descriptor's extents (out of their bins and the map's figures).
void freeDescriptor(VcdePageMaps& maps, VcdePageMap& map, VcdePatDescriptor* descriptor) {
  // The descriptor itself must already be out of the hash and the map's list, or never have
  // entered them; only its extents are unlinked here.
  for (VcdeFreeExtent* e = descriptor->extents; e;) {
    VcdeFreeExtent* next = e->nextInDescriptor;
    takeOutOfBin(map, e);
    --map.extentCount;
    map.freePages -= e->length;
    deleteExtent(maps, e);
    e = next;
  }
  delete descriptor;
  count(maps, maps.descriptorTag, sizeof(VcdePatDescriptor), false);
}

// Adds the free run [first, first + length) to the descriptor: false when no memory.
bool addRun(VcdePageMaps& maps, VcdePageMap& map, VcdePatDescriptor& d, uint32_t first, uint64_t length,
            uint64_t fileLengthPages) {
  // A run wholly past the largest page count is dropped, which counts as success.
  if (first >= map.largestPageCount) return true;
  // With a largest count of 20, a run of 4 from page 17 is cut to 3 pages.
  if (first + length > map.largestPageCount) length = map.largestPageCount - first;
  VcdeFreeExtent* extent = newExtent(maps, map);
  if (!extent) return false;
  extent->firstPage = first;
  extent->length = uint32_t(length);
  extent->descriptor = &d;
  extent->nextInDescriptor = d.extents;
  d.extents = extent;
  ++map.extentCount;
  d.freePages += extent->length;
  map.freePages += extent->length;
  // A run that touches or passes the file's end goes to the position bin whatever its length.
  // Others use the length after the cut: 1 to 32 have a bin of their own, 33 and more share one.
  const int bin = first + length >= fileLengthPages ? kPositionBin : length > 32 ? kLongBin : int(length);
  placeInBin(map, extent, bin);
  return true;
}

// Runs of set bits of the bitmap become free extents.
bool scanBitmap(VcdePageMaps& maps, VcdePageMap& map, VcdePatDescriptor& d, const uint8_t* bitmap) {
  // The file's length in pages: the server's last page + 1, else the set-up's.
  const uint64_t fileLengthPages = map.file ? uint64_t(map.file->lastPage) + 1 : uint64_t(map.highestEndPage) + 1;
  // Run starts are relative to the descriptor's first page. An open run carries over from word to
  // word, so one extent can span several words.
  uint64_t runStart = 0;
  uint64_t runLength = 0;
  // Ends the open run, if there is one. False means that no extent could be allocated, and the
  // scan stops.
  auto close = [&]() {
    bool ok = runLength == 0 || addRun(maps, map, d, uint32_t(d.firstPage + runStart), runLength, fileLengthPages);
    runLength = 0;
    return ok;
  };
  const uint32_t words = map.bitmapLength / 4;
  for (uint32_t w = 0; w < words; ++w) {
    const uint32_t bits = clcache::format::getU32(bitmap + 4 * w);
    const uint64_t base = uint64_t(w) * 32;
    if (bits == 0xFFFFFFFFu) {  // 32 free pages at once
      if (runLength == 0) runStart = base;
      runLength += 32;
      continue;
    }
    if (bits == 0) {
      if (!close()) return false;
      continue;
    }
    // Bits run from the lowest up. The words 0xFFFFFF07 and 0x0000FFFF give a run of 3 from bit 0
    // and one of 40 from bit 8.
    for (uint32_t i = 0; i < 32; ++i) {
      if (bits >> i & 1) {
        if (runLength == 0) runStart = base + i;
        ++runLength;
      } else if (!close()) {
        return false;
      }
    }
  }
  // A run that lasts to the end of the bitmap is still open here.
  return close();
}

void insertSorted(VcdePageMap& map, VcdePatDescriptor* descriptor) {
  VcdePatDescriptor** at = &map.descriptors;
  while (*at && (*at)->firstPage < descriptor->firstPage) at = &(*at)->next;
  descriptor->next = *at;
  *at = descriptor;
}

}  // namespace

int32_t PageMapsStart(VcdePageMaps& maps, VcdeMemoryTags* tags) {
  maps.tags = tags;
  // PageMapAlloc constructs a VcdePageMap in the block, so a block may not be smaller than one.
  const uint32_t blockBytes = sizeof(VcdePageMap) > kPageMapBlockBytes ? uint32_t(sizeof(VcdePageMap))
                                                                        : kPageMapBlockBytes;
  // With the pool left null, PageMapAlloc answers null.
  if (PoolCreate(1, blockBytes, "VCDE::hPageMapPool", &maps.pool) != 0) {
    maps.pool = nullptr;
    return kNoMemory;
  }
  if (tags) maps.mapTag = tags->registerTag("PageMap");
  try {
    maps.buckets.assign(kDescriptorBuckets, nullptr);
  } catch (const std::bad_alloc&) {
    PageMapsStop(maps);
    return kNoMemory;
  }
  if (VQMutexCreate("vcde::PatDescrHashMutex", VQ_MUTEX_SPIN, &maps.hashMutex) < 0) {
    // A null handle tells PageMapsStop that there is no mutex to destroy.
    maps.hashMutex = nullptr;
    PageMapsStop(maps);
    return kNoMemory;
  }
  if (tags) {
    maps.extentTag = tags->registerTag("Free Extent");
    maps.descriptorTag = tags->registerTag("PAT Descr");
  }
  return 0;
}

// Maps must be freed first: PageMapFree needs both the mutex and the pool.
void PageMapsStop(VcdePageMaps& maps) {
  if (maps.hashMutex) VQMutexDestroy(maps.hashMutex);
  maps.hashMutex = nullptr;
  maps.buckets = {};
  PoolDestroy(maps.pool);
  maps.pool = nullptr;
  if (maps.tags) {
    for (uint32_t tag : {maps.mapTag, maps.extentTag, maps.descriptorTag}) maps.tags->clear(tag);
  }
}

VcdePageMap* PageMapAlloc(VcdePageMaps& maps) {
  void* block = nullptr;
  if (!maps.pool || PoolAlloc(maps.pool, &block) != 0) return nullptr;
  count(maps, maps.mapTag, kPageMapBlockBytes, true);
  return new (block) VcdePageMap;
}

void PageMapFree(VcdePageMaps& maps, VcdePageMap** slot) {
  VcdePageMap* map = *slot;
  if (!map) return;
  *slot = nullptr;
  {
    // The descriptors all leave the hash before the first is deleted, so a lookup by another
    // thread can't reach one that is being freed. The deletion then runs without the lock.
    VcdeMutexHold lock(maps.hashMutex);
    for (VcdePatDescriptor* d = map->descriptors; d; d = d->next) unhash(maps, d);
  }
  for (VcdePatDescriptor* d = map->descriptors; d;) {
    VcdePatDescriptor* next = d->next;
    freeDescriptor(maps, *map, d);
    d = next;
  }
  for (VcdeFreeExtent* e = map->recycledExtents; e;) {
    VcdeFreeExtent* next = e->nextInDescriptor;
    deleteExtent(maps, e);
    e = next;
  }
  // The map was built by placement new, so its destructor is called by hand before the block
  // returns to the pool.
  map->~VcdePageMap();
  PoolFree(maps.pool, map);
  count(maps, maps.mapTag, kPageMapBlockBytes, false);
}

int32_t PatDescribe(VcdePageMaps& maps, VcdePageMap& map, uint32_t patNumber, const uint8_t* page) {
  if (map.kind != VcdePageMapKind::kDescribed) return 0;
  // The cache compares the PAT number but not the generation, so whoever changes the map's
  // generation must clear cachedDescriptor.
  if (map.cachedDescriptor && map.cachedPatNumber == patNumber) return 0;
  {
    VcdeMutexHold lock(maps.hashMutex);
    if (VcdePatDescriptor* found = find(maps, map.fileHandle, patNumber, map.generation)) {
      map.cachedPatNumber = patNumber;
      map.cachedDescriptor = found;
      return 0;
    }
  }
  // Built outside the hash lock, and entered in the list and the hash only when complete.
  auto* d = new (std::nothrow) VcdePatDescriptor;
  if (!d) return kNoMemory;
  count(maps, maps.descriptorTag, sizeof(VcdePatDescriptor), true);
  d->fileHandle = map.fileHandle;
  d->patNumber = patNumber;
  d->generation = map.generation;
  d->map = &map;
  // Masking leaves index + 1 for either form of the number. With 512 pages per PAT page and the
  // first at 1, both 0x50000002 and 2 give page 513.
  d->firstPage = map.firstPatLocation + ((patNumber & ~map.patMask) - 1) * map.pagesPerPatPage;
  const uint32_t entryBytes = map.version >= clcache::format::kFormat950 ? 8 : 6;
  if (!scanBitmap(maps, map, *d, page + kBitmapStart + map.entriesPerPatPage * entryBytes)) {
    // Not linked anywhere yet, so this also takes back the extents the scan had already added to
    // the bins and sums.
    freeDescriptor(maps, map, d);
    return kNoMemory;
  }
  d->endPage = d->firstPage + map.pagesPerPatPage;
  // Must follow the scan, which for a map without a file takes the file's length from
  // highestEndPage; raising it earlier could move a run at the file's end out of the position bin.
  if (d->endPage > map.highestEndPage) map.highestEndPage = d->endPage;
  insertSorted(map, d);
  {
    VcdeMutexHold lock(maps.hashMutex);
    VcdePatDescriptor** bucket = bucketOf(maps, d->fileHandle, d->patNumber);
    d->nextInHash = *bucket;
    *bucket = d;
  }
  map.cachedPatNumber = patNumber;
  map.cachedDescriptor = d;
  return 0;
}

}  // namespace clcache::page_map
