// KeyComparator: builds and orders the values of one key of a file.
//
// A key is the concatenation of its segments' bytes taken from the record. Values
// compare segment by segment: signed integers and unsigned binaries as little-endian
// numbers of their width, strings bytewise (ASCII case-folded for case-insensitive
// segments, mapped through the file's collating sequence for segments that ask for
// it), a descending segment in reverse. Immutable after construction: thread-safe,
// never blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/vcde/store/file_spec.h"

namespace vcde::store {

class KeyComparator {
 public:
  // The segments of key `keyNumber` of a validated `spec`.
  KeyComparator(const FileSpec& spec, uint32_t keyNumber);

  uint32_t keyLength() const { return keyLength_; }
  bool allowsDuplicates() const { return duplicates_; }

  // The key value of `record` (recordLength bytes).
  std::vector<uint8_t> extract(std::span<const uint8_t> record) const;
  // <0, 0, >0 as a orders before, with or after b (both keyLength bytes).
  int compare(std::span<const uint8_t> a, std::span<const uint8_t> b) const;

 private:
  struct Segment {
    uint16_t offset;  // in the record, from 0
    uint16_t length;
    uint16_t flags;
    uint8_t type;
  };
  int compareSegment(const Segment& s, const uint8_t* a, const uint8_t* b) const;

  std::vector<Segment> segments_;
  std::vector<uint8_t> sequence_;  // 256 bytes of weights, or empty
  uint32_t keyLength_ = 0;
  bool duplicates_ = false;
};

}  // namespace vcde::store
