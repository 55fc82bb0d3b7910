// The engine's page maps and PAT descriptors: the pool the maps come from, and for
// kind-2 maps the free extents one PAT page records, sorted by position and by length
// and shared through a process-wide hash keyed by (file handle, PAT number,
// generation).
//
// PageMapsStart and PageMapsStop run at engine start and stop. The hash has its own
// mutex; a map and its descriptors are changed only with the file's mutex held by the
// caller.
#pragma once

#include <cstdint>
#include <vector>

#include "clcache/files/page_map/page_map.h"
#include "core/vq_core.h"

class CVQPool;
class VcdeMemoryTags;

// A run of free pages of one PAT page.
struct VcdeFreeExtent {
  uint32_t firstPage = 0;
  uint32_t length = 0;  // cut at the map's largest page count
  int32_t bin = -1;     // -1 when in none
  VcdePatDescriptor* descriptor = nullptr;
  VcdeFreeExtent* nextInDescriptor = nullptr;
  VcdeFreeExtent* nextInBin = nullptr;
};

// The free pages one PAT page records.
struct VcdePatDescriptor {
  uint32_t fileHandle = 0;
  uint32_t patNumber = 0;
  uint32_t generation = 0;
  uint32_t firstPage = 0;
  uint32_t endPage = 0;
  VcdeFreeExtent* extents = nullptr;
  uint32_t freePages = 0;
  VcdePatDescriptor* next = nullptr;        // in the map's list
  VcdePatDescriptor* nextInHash = nullptr;  // in its bucket
  VcdePageMap* map = nullptr;
};

// The process-wide state: the map pool, the memory categories and the hash.
struct VcdePageMaps {
  CVQPool* pool = nullptr;
  VcdeMemoryTags* tags = nullptr;
  uint32_t mapTag = 0;
  uint32_t extentTag = 0;
  uint32_t descriptorTag = 0;
  VQHANDLE hashMutex = nullptr;
  std::vector<VcdePatDescriptor*> buckets;  // guarded by hashMutex
};

namespace clcache::page_map {

inline constexpr uint32_t kPageMapBlockBytes = 484;

// The pool "VCDE::hPageMapPool", the categories "PageMap", "Free Extent" and
// "PAT Descr" (in `tags`, which may be null) and the hash: 0, or 101 (nothing kept).
int32_t PageMapsStart(VcdePageMaps& maps, VcdeMemoryTags* tags);
void PageMapsStop(VcdePageMaps& maps);

// A fresh map from the pool, or null.
VcdePageMap* PageMapAlloc(VcdePageMaps& maps);
// Frees the map in `*slot` with its descriptors (taken out of the hash) and extents;
// the slot is cleared.
void PageMapFree(VcdePageMaps& maps, VcdePageMap** slot);

// Finds or builds the descriptor of PAT page `patNumber` (its logical number, or its
// index + 1) from the page's image: 0, or 101 when no memory is left. Maps of other
// kinds than 2 have none (0).
int32_t PatDescribe(VcdePageMaps& maps, VcdePageMap& map, uint32_t patNumber, const uint8_t* page);

}  // namespace clcache::page_map
