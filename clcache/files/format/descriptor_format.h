// Key segment descriptors in the file control record: one per segment, the segments
// of a key after each other, key after key; and the key-specification fingerprint.
//
// Header-only, standard library only; pure functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <span>

#include "clcache/files/format/fcr_format.h"

namespace clcache::format {

inline uint32_t descriptorBytes(uint16_t format) { return newLayout(format) ? 36 : 30; }
inline constexpr uint32_t kDescRoot = 0;       // first segment: PG3 or u32
inline constexpr uint32_t kDescKeyCount = 4;   // first segment: HS32
inline constexpr uint32_t kDescFlags = 8;
inline constexpr uint32_t kDescKeyLength = 10;    // first segment
inline constexpr uint32_t kDescEntryLength = 12;  // first segment
inline constexpr uint32_t kDescDuplicateOffset = 18;
inline constexpr uint32_t kDescPosition = 20;  // from 1
inline constexpr uint32_t kDescLength = 22;
inline constexpr uint32_t kDescMarkerLow = 24;
inline constexpr uint32_t kDescSequence = 25;  // 3 bytes, and byte 31 from 0x800
inline constexpr uint32_t kDescExtendedType = 28;
inline constexpr uint32_t kDescNullValue = 29;
inline constexpr uint32_t kDescMarkerHigh = 30;  // from 0x800
inline constexpr uint32_t kDescSequenceHigh = 31;  // from 0x800
inline constexpr uint16_t kDescMoreSegments = 0x0010;

// The sequence page of a segment: below 0x800 bytes 25, 27, 26 are bits 16-23, 8-15,
// 0-7; from 0x800 bytes 25, 26, 27, 31 are bits 0-7 up to 24-31.
inline void putDescriptorSequence(uint8_t* d, uint16_t format, uint32_t page) {
  if (newLayout(format)) {
    d[25] = uint8_t(page);
    d[26] = uint8_t(page >> 8);
    d[27] = uint8_t(page >> 16);
    d[31] = uint8_t(page >> 24);
  } else {
    d[25] = uint8_t(page >> 16);
    d[27] = uint8_t(page >> 8);
    d[26] = uint8_t(page);
  }
}
inline uint32_t getDescriptorSequence(const uint8_t* d, uint16_t format) {
  if (newLayout(format)) return d[25] | (d[26] << 8) | (d[27] << 16) | (uint32_t(d[31]) << 24);
  return (uint32_t(d[25]) << 16) | (d[27] << 8) | d[26];
}
inline void putDescriptorMarker(uint8_t* d, uint16_t format, uint16_t marker) {
  d[kDescMarkerLow] = uint8_t(marker);
  if (newLayout(format)) d[kDescMarkerHigh] = uint8_t(marker >> 8);
}

// The fingerprint of the key whose first descriptor is `first`: the 32-bit sum of the
// CRC-32s of each segment's bytes from offset 8 on, following flag 0x0010. `end`
// bounds the walk, so a damaged chain stops at the record's end.
inline uint32_t keyFingerprint(const uint8_t* first, const uint8_t* end, uint16_t format) {
  uint32_t size = descriptorBytes(format);
  uint32_t sum = 0;
  for (const uint8_t* d = first; d + size <= end; d += size) {
    sum += crc32(std::span<const uint8_t>(d + 8, size - 8));
    if (!(getU16(d + kDescFlags) & kDescMoreSegments)) break;
  }
  return sum;
}

}  // namespace clcache::format
