// The projector: renders, from a LogicalFile, every page of the record-file format the
// client cache engine reads: the FCR (page 0), the data pages 1..Dr at the record
// positions of RecordGeometry, then the sequence pages, the indexes in key-number
// order, the variable pages and the stored-data fragments; plus the PAT pages under
// their own numbers. Bytes the readers ignore are 0; the same input gives the same
// bytes.
//
// Page words and usage words are inputs (PageWords): the page service keeps them
// going up as images change. Images are plain; `servedImage` applies the owner XOR.
//
// Pure functions over values: thread-safe, never block.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clcache/files/format/pointer_codecs.h"
#include "platform/vcde/projector/logical_file.h"

namespace vcde::projector {

struct LayoutOptions {
  // The data region Dr; unset: max(8, ceil(3D/2)), D the pages holding a slot. A
  // region the slots do not fit in is laid out anew.
  std::optional<uint32_t> dataRegion;
  // Dr = D (at least 1): no empty data pages after the last one holding a slot.
  bool exactDataRegion = false;
  // The largest entry count of an index page, below what the page holds (fan-out).
  std::optional<uint32_t> maxEntriesPerIndexPage;
};

struct PageWords {
  std::map<uint32_t, uint16_t> pages;  // page -> counter (bits 0-14); absent: 1
  std::map<uint32_t, uint16_t> usage;  // slot -> usage word; absent: 1
};

struct IndexState {
  uint32_t root = clcache::format::kNoPage;
  uint32_t indexed = 0;  // records in the index, null keys excluded
};

struct Rendering {
  uint16_t format = 0;
  uint32_t pageSize = 0;
  uint32_t dataRegion = 0;
  std::vector<std::vector<uint8_t>> pages;     // [0] the FCR, then logical pages 1..
  std::vector<uint16_t> kinds;                 // per page; 67 for the FCR
  std::vector<std::vector<uint8_t>> patPages;  // by PAT index h
  std::map<uint8_t, uint32_t> fingerprints;    // key number -> fingerprint
  std::map<uint8_t, uint32_t> indexDepths;     // key number -> levels
  bool encoded = false;                        // owner mode bit 1: pages served XOR-encoded
  // What the in-place upkeep carries on from (upkeep.h).
  std::map<uint8_t, IndexState> indexes;       // key number -> root and count
  std::vector<uint32_t> variablePages;         // in allocation order
  clcache::format::FragmentPointer storedData;  // the security record's chain
  uint32_t pageCount() const { return uint32_t(pages.size()); }
};

struct RenderResult {
  uint16_t status = 0;  // 0, or 30: the file is not rendered
  std::string reason;   // why not, for the log
  Rendering rendering;
};

inline constexpr uint16_t kFcrKind = 67;

RenderResult render(const LogicalFile& file, const LayoutOptions& options, const PageWords& words);

// The page as served: XOR-encoded for owner mode bit 1 (data, index, variable and
// sequence pages; plain when the XOR would leave the identity unchanged).
std::vector<uint8_t> servedImage(const Rendering& rendering, uint32_t page);
// The page word of a rendered page (not the FCR), and setting it.
uint16_t pageWordOf(const Rendering& rendering, uint32_t page);
void setPageWord(Rendering* rendering, uint32_t page, uint16_t counter);

// The owner image of FCR bytes 46-54: a scheme byte 0 and the name's words in the
// arrangement the low bit of the sum of its 8 bytes picks.
std::array<uint8_t, 9> ownerImage(const std::array<uint8_t, 8>& name);
// The page XOR of the owner image (applying it twice gives the page back).
void xorPage(std::vector<uint8_t>* page, const uint8_t* keyWords, bool quarters);

}  // namespace vcde::projector
