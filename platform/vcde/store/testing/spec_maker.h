// Builders of file specifications and records for the store's tests (and the
// engine's): keys given as lists of segments, little-endian field writers. Plain
// functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/vcde/store/file_spec.h"

namespace vcde::store::testing {

// A segment with an extended type (flag kSegmentExtendedType set).
inline KeySegment keySegment(uint16_t position, uint16_t length, uint8_t type, uint16_t flags = 0) {
  KeySegment s;
  s.position = position;
  s.length = length;
  s.flags = uint16_t(flags | kSegmentExtendedType);
  s.extendedType = type;
  return s;
}

// A segment without an extended type (no flags): compared bytewise.
inline KeySegment bytewiseSegment(uint16_t position, uint16_t length) {
  KeySegment s;
  s.position = position;
  s.length = length;
  return s;
}

// A spec of version 0x60 whose key k has the segments keys[k]; sets the more-segments
// flag on all but each key's last segment, the key numbers, the modifiable flag on
// every segment, and the duplicates flag of a key on all of its segments when
// `duplicates[k]` (missing entries: no duplicates).
inline FileSpec makeSpec(uint16_t recordLength, uint16_t pageSize,
                         const std::vector<std::vector<KeySegment>>& keys,
                         const std::vector<bool>& duplicates = {}) {
  FileSpec spec;
  spec.recordLength = recordLength;
  spec.pageSize = pageSize;
  spec.version = 0x60;
  spec.keyCount = uint8_t(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    for (size_t i = 0; i < keys[k].size(); ++i) {
      KeySegment s = keys[k][i];
      s.keyNumber = uint8_t(k);
      s.flags |= kSegmentModifiable;
      if (i + 1 < keys[k].size()) s.flags |= kSegmentMoreSegments;
      if (k < duplicates.size() && duplicates[k]) s.flags |= kSegmentDuplicates;
      spec.segments.push_back(s);
    }
  }
  return spec;
}

// Writes `value` little-endian into `width` bytes at `offset` (from 0).
inline void putInteger(std::vector<uint8_t>& record, size_t offset, size_t width, int64_t value) {
  for (size_t i = 0; i < width; ++i) record[offset + i] = uint8_t(uint64_t(value) >> (8 * i));
}

// Copies `text` into `width` bytes at `offset`, blank-padded.
inline void putText(std::vector<uint8_t>& record, size_t offset, size_t width,
                    std::string_view text) {
  std::memset(record.data() + offset, ' ', width);
  std::memcpy(record.data() + offset, text.data(), std::min(width, text.size()));
}

inline int64_t getInteger(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t(bytes[offset + i]) << (8 * i);
  unsigned shift = unsigned(64 - 8 * width);
  return int64_t(v << shift) >> shift;
}

}  // namespace vcde::store::testing
