// KeyComparator: one key of a file as the key library sees it.
//
// Builds the key library's KeySpec from the file's segments and sequence and takes
// key images out of records; every ordering decision goes to keyseg's CompareKeys.
// Two things are the engine's own: a DATETIME segment (type 30), which the library
// leaves without comparison, orders as an 8-byte unsigned value, and in files before
// version 0x60 a segment asking for a sequence the file does not have is
// case-insensitive (older record managers wrote 0x0400 so). Immutable after
// construction: thread-safe, never blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "clcache/records/keyseg/key_spec.h"
#include "platform/vcde/store/file_spec.h"

namespace vcde::store {

class KeyComparator {
 public:
  // The segments and sequence of key `keyNumber` of a validated `spec`.
  KeyComparator(const FileSpec& spec, uint32_t keyNumber);

  uint32_t keyLength() const { return keyLength_; }
  bool allowsDuplicates() const { return (spec_.flags() & clcache::keyseg::kSegmentDuplicates) != 0; }
  bool modifiable() const { return (spec_.flags() & clcache::keyseg::kSegmentModifiable) != 0; }
  // A key of one type-15 segment: inserts with a zero value get the next one.
  bool autoincrement() const;
  const clcache::keyseg::KeySpec& spec() const { return spec_; }

  // The key image of `record` (at least the fixed part).
  std::vector<uint8_t> extract(std::span<const uint8_t> record) const;
  // A null key stays out of its index.
  bool isNull(std::span<const uint8_t> key) const;
  // The index order: null values of a null indicator equal, then the slot decides,
  // ascending in every direction, so duplicates follow slot order and entries equal
  // to a search are contiguous.
  int order(std::span<const uint8_t> a, uint32_t slotA, std::span<const uint8_t> b, uint32_t slotB) const;
  // The search order: as the index's, without slots.
  int search(std::span<const uint8_t> a, std::span<const uint8_t> b) const;
  // The slots that order before and after every slot of one value.
  static constexpr uint32_t kLowestSlot = 0;
  static constexpr uint32_t kHighestSlot = UINT32_MAX;
  // The uniqueness test: two null values never collide.
  bool collides(std::span<const uint8_t> a, std::span<const uint8_t> b) const;

 private:
  clcache::keyseg::KeySpec spec_;
  uint32_t keyLength_ = 0;
};

}  // namespace vcde::store
