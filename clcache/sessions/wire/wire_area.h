// WireArea: a request area's bytes with every access checked against its length. A
// read past the end is an empty result and a write past it is refused (false): a bad
// offset in a block is a result, never an access. Little-endian, as every session and
// server block is. A view: it owns nothing and is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace clcache::sessions::wire {

class WireArea {
 public:
  WireArea() = default;
  explicit WireArea(std::span<uint8_t> bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  std::span<uint8_t> bytes() const { return bytes_; }
  bool holds(size_t at, size_t length) const { return at <= bytes_.size() && length <= bytes_.size() - at; }

  std::optional<uint8_t> u8(size_t at) const {
    if (!holds(at, 1)) return std::nullopt;
    return bytes_[at];
  }
  std::optional<uint16_t> u16(size_t at) const {
    if (!holds(at, 2)) return std::nullopt;
    return uint16_t(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::optional<uint32_t> u32(size_t at) const {
    if (!holds(at, 4)) return std::nullopt;
    return uint32_t(bytes_[at]) | uint32_t(bytes_[at + 1]) << 8 | uint32_t(bytes_[at + 2]) << 16 |
           uint32_t(bytes_[at + 3]) << 24;
  }
  bool setU8(size_t at, uint8_t v) const {
    if (!holds(at, 1)) return false;
    bytes_[at] = v;
    return true;
  }
  bool setU16(size_t at, uint16_t v) const {
    if (!holds(at, 2)) return false;
    bytes_[at] = uint8_t(v);
    bytes_[at + 1] = uint8_t(v >> 8);
    return true;
  }
  bool setU32(size_t at, uint32_t v) const {
    if (!holds(at, 4)) return false;
    for (size_t i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(v >> (8 * i));
    return true;
  }
  // The `length` bytes at `at`, or nothing when they do not lie in the area.
  std::optional<std::span<uint8_t>> range(size_t at, size_t length) const {
    if (!holds(at, length)) return std::nullopt;
    return bytes_.subspan(at, length);
  }

 private:
  std::span<uint8_t> bytes_;
};

// A block of fixed length at an offset of an area: its fields are read relative to
// the block, and the block itself must lie in the area.
class WireBlock {
 public:
  WireBlock(WireArea area, size_t at, size_t length) : area_(area), at_(at), length_(length) {}
  // Whether the whole block lies in the area (every field is checked anyway).
  bool fits() const { return area_.holds(at_, length_); }
  size_t offset() const { return at_; }
  size_t length() const { return length_; }
  const WireArea& area() const { return area_; }

 protected:
  std::optional<uint8_t> u8(size_t field) const { return inBlock(field, 1) ? area_.u8(at_ + field) : std::nullopt; }
  std::optional<uint16_t> u16(size_t field) const { return inBlock(field, 2) ? area_.u16(at_ + field) : std::nullopt; }
  std::optional<uint32_t> u32(size_t field) const { return inBlock(field, 4) ? area_.u32(at_ + field) : std::nullopt; }
  bool setU8(size_t field, uint8_t v) const { return inBlock(field, 1) && area_.setU8(at_ + field, v); }
  bool setU16(size_t field, uint16_t v) const { return inBlock(field, 2) && area_.setU16(at_ + field, v); }
  bool setU32(size_t field, uint32_t v) const { return inBlock(field, 4) && area_.setU32(at_ + field, v); }
  std::optional<std::span<uint8_t>> range(size_t field, size_t length) const {
    return inBlock(field, length) ? area_.range(at_ + field, length) : std::nullopt;
  }

 private:
  bool inBlock(size_t field, size_t width) const { return field <= length_ && width <= length_ - field; }

  WireArea area_;
  size_t at_;
  size_t length_;
};

}  // namespace clcache::sessions::wire
