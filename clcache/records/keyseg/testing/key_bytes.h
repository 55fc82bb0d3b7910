// Key values written by hand for keyseg's tests and benchmark: integers in their
// stored little-endian form, padded byte and 16-bit texts, one-segment key specs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "clcache/records/keyseg/key_spec.h"

namespace clcache::keyseg::testing {

using Bytes = std::vector<uint8_t>;

// The low `width` bytes of `value`, least significant first.
inline Bytes LittleEndian(uint64_t value, size_t width) {
  Bytes bytes(width);
  for (size_t i = 0; i < width; ++i) bytes[i] = uint8_t(i < 8 ? value >> (8 * i) : 0);
  return bytes;
}

// `text` cut or padded with `pad` to `width` bytes.
inline Bytes Text(std::string_view text, size_t width, uint8_t pad = ' ') {
  Bytes bytes(width, pad);
  for (size_t i = 0; i < width && i < text.size(); ++i) bytes[i] = uint8_t(text[i]);
  return bytes;
}

// `text` as little-endian 16-bit units, padded with zero units to `units`.
inline Bytes Wide(std::u16string_view text, size_t units) {
  Bytes bytes(2 * units, 0);
  for (size_t i = 0; i < units && i < text.size(); ++i) {
    bytes[2 * i] = uint8_t(text[i]);
    bytes[2 * i + 1] = uint8_t(text[i] >> 8);
  }
  return bytes;
}

inline Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// A segment of extended type `type` (kSegmentExtendedType added).
inline KeySegment Typed(uint8_t type, uint16_t length, uint16_t flags = 0, uint16_t offset = 0) {
  KeySegment s;
  s.offset = offset;
  s.length = length;
  s.flags = uint16_t(flags | kSegmentExtendedType);
  s.type = type;
  return s;
}

}  // namespace clcache::keyseg::testing
