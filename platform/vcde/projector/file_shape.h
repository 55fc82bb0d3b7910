// FileShape: the geometry a LogicalFile renders with (format, slot and page sizes,
// each key's entry layout and page capacity), and the writers that both the full
// layout and the in-place upkeep use: a slot's bytes, a record's variable bytes, the
// FCR's counting fields and a PAT page.
//
// Values and pure functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "clcache/files/format/pointer_codecs.h"
#include "clcache/records/keyseg/compare_keys.h"
#include "clcache/records/keyseg/key_spec.h"
#include "platform/vcde/projector/logical_file.h"
#include "platform/vcde/projector/projector.h"

namespace vcde::projector {

// Index entries order by key, then by record address.
inline constexpr uint16_t kIndexOrder = clcache::keyseg::kCompareNullsEqual | clcache::keyseg::kCompareAddressAlways;

struct KeyShape {
  uint8_t number = 0;
  clcache::keyseg::KeySpec spec;
  uint32_t keyLength = 0;
  bool linked = false;
  uint32_t entryLength = 0;
  uint32_t pairOffset = 0;  // slot offset of the {previous, next} pair
  uint32_t capacity = 0;    // entries per index page
};

struct FileShape {
  uint16_t format = 0;
  uint32_t pageSize = 0;
  uint32_t header = 0;   // data page header
  uint32_t pointer = 0;  // fragment pointer bytes
  uint32_t recordLength = 0;
  uint32_t slotLength = 0;
  uint32_t slotsPerPage = 0;
  bool variable = false;
  bool truncate = false;
  bool compressed = false;
  std::vector<KeyShape> keys;  // in key-number order

  uint32_t address(uint32_t slot) const {
    return (1 + slot / slotsPerPage) * pageSize + header + (slot % slotsPerPage) * slotLength;
  }
  uint32_t dataPageOf(uint32_t slot) const { return 1 + slot / slotsPerPage; }
  uint32_t slotOffset(uint32_t slot) const { return header + (slot % slotsPerPage) * slotLength; }
  // The key image of a fixed part in `out`; false for a null key (not indexed).
  bool keyImage(const KeyShape& key, const uint8_t* fixed, std::vector<uint8_t>* out) const;
};

// The shape of `file`, or false with the reason it is not rendered.
bool shapeOf(const LogicalFile& file, const LayoutOptions& options, FileShape* shape, std::string* why);

// The bytes a record's fragment chain holds: the run-coded whole record of a compressed
// file, else the variable part (without its trailing blanks, counted in `blanks`).
std::vector<uint8_t> chainBytes(const FileShape& shape, const LogicalRecord& record, uint16_t* blanks);
// A live slot but its duplicate pointer pairs.
void putSlot(const FileShape& shape, uint8_t* slot, const LogicalRecord& record, uint16_t usage,
             clcache::format::FragmentPointer chain, uint16_t blanks);
// The FCR fields that follow the pages: record and page counts, the last PAT index,
// each key's root and count, the stored-data reference.
void putFcrCounts(const FileShape& shape, uint32_t records, Rendering* rendering);
// The version (negative with an owner), the owner image and the access byte.
void putFcrOwner(const FileShape& shape, const LogicalFile& file, uint8_t* fcr);
// PAT page h of the pages as they are.
std::vector<uint8_t> patPage(const Rendering& rendering, uint32_t h);
uint32_t patPageCount(const Rendering& rendering);

}  // namespace vcde::projector
