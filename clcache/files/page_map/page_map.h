// The page map of an open file: where its page-allocation-table (PAT) pages lie, and the
// translation of logical page numbers to physical ones through them.
//
// A map is changed and read with the file's mutex held by the caller.
#pragma once

#include <cstdint>

struct VcdeOpenFile;
struct VcdePatDescriptor;
struct VcdeFreeExtent;

enum class VcdePageMapKind : uint32_t { kDirect = 0, kTranslated = 1, kDescribed = 2 };

struct VcdePageMap {
  VcdePageMapKind kind = VcdePageMapKind::kDirect;
  uint16_t version = 0;
  VcdeOpenFile* file = nullptr;
  uint32_t largestPageCount = 0;
  uint32_t pageCount = 0;  // the FCR's; the server router keeps it current
  uint32_t entriesPerPatPage = 0;
  uint32_t patMask = 0;
  uint32_t patPattern = 0;
  uint32_t lastPatIndex = 0;  // counts PAT pages: n = index + 1 at most this is one
  uint32_t firstPatLocation = 0;
  uint32_t patPairCount = 0;
  uint32_t pagesPerPatPage = 0;
  uint32_t bitmapLength = 0;
  uint32_t highestEndPage = 0;

  // The free-page descriptors of a kind-2 map (pat_descriptors.h).
  uint32_t fileHandle = 0;   // the open file's handle: with the PAT number and the
  uint32_t generation = 0;   // file's generation, the descriptor's key
  VcdePatDescriptor* descriptors = nullptr;  // sorted by first page
  uint32_t cachedPatNumber = 0;
  VcdePatDescriptor* cachedDescriptor = nullptr;
  VcdeFreeExtent* recycledExtents = nullptr;
  static constexpr int kExtentBins = 34;  // 0 by position, 1-32 by length, 33 longer
  VcdeFreeExtent* bins[kExtentBins] = {};
  uint32_t extentCount = 0;
  uint32_t freePages = 0;
};

namespace clcache::page_map {

// Statuses of a PAT page past the last index: just past, and further.
inline constexpr int32_t kPatJustPast = -201;
inline constexpr int32_t kPatBeyond = -202;

// Reads the PAT page with a logical number for the translation: 0 with the page's
// image, or the read's status. The page fetch stands behind it.
class PatPageReader {
 public:
  virtual ~PatPageReader() = default;
  virtual int32_t readPatPage(uint32_t logicalPage, const uint8_t** image) = 0;
};

// The caller's side of a translation: the page reader and the invalid-page mark.
struct PatContext {
  PatPageReader* reader = nullptr;
  bool invalidPage = false;
  bool serverRouted = false;  // the file's state: every page is asked of the server
};

// Fills a map whose page count is 0 (a map with one is left as the router keeps it).
// `fileLengthPages` is the file's length in pages, `largest` the open file's largest
// page count, `lastPatIndex` the FCR's. Answers 0.
int32_t PageMapSetUp(VcdePageMap& map, uint32_t fileLengthPages, uint32_t pageCount, uint32_t largest,
                     uint32_t lastPatIndex);

// The entry of `slot` in a PAT page image of `version`.
const uint8_t* PatEntryAddress(const uint8_t* image, uint32_t slot, uint16_t version);

// One PAT entry decoded: the physical page, its flags and its unit count (1 below 0x950).
struct PatEntry {
  uint32_t physical;
  uint16_t flags;
  uint32_t units;
};
PatEntry PatDecodeEntry(const uint8_t* entry, uint16_t version);

// 0, 2 (invalid page: the context's mark set), -201 / -202 (a PAT page past the last
// index, the outputs set all the same), or the page read's status.
int32_t PatTranslate(const VcdePageMap& map, uint32_t logical, uint32_t* physical, uint16_t* flags, uint32_t* units,
                     PatContext& context);

// 1 when the PAT index of `page` lies in the first half of the indexes up to that of
// `lastPage`.
int PatInFirstHalf(const VcdePageMap& map, uint32_t page, uint32_t lastPage);

void PatSetLastIndex(VcdePageMap& map, uint32_t lastPatIndex);

// Called for each entry of a walk with the logical page, the physical page and the
// flags; answers 0 to stop.
using PatVisitor = int (*)(void* data, uint32_t logical, uint32_t physical, uint16_t flags);

// Walks the PAT entries from `start` forward to the last PAT page, or backward to the
// first: 41 for a direct map, else the last read status (0 when every page was read).
int32_t PatWalk(const VcdePageMap& map, bool backward, uint32_t start, PatVisitor visitor, void* data,
                PatContext& context);

// The descriptor hash's bucket of (file handle, PAT number).
inline constexpr uint32_t kDescriptorBuckets = 65537;
inline uint32_t PatDescriptorBucket(uint32_t fileHandle, uint32_t patNumber) {
  return uint32_t(((uint64_t(patNumber & 0xFFFFFF) + uint64_t(fileHandle) * 256) % kDescriptorBuckets));
}

}  // namespace clcache::page_map
