// What a forwarded record request carries: the 8-byte link at the head's offset 6
// {trailer offset, the parameter-block offset it replaced}, the trailer (36 bytes, or
// 88 with the 52-byte cursor block after it), and the cursor block itself.
#pragma once

#include <algorithm>

#include "clcache/sessions/wire/server_request_head.h"

namespace clcache::sessions::wire {

class RouteLink : public WireBlock {
 public:
  static constexpr size_t kLength = 8;
  RouteLink(WireArea area, size_t at) : WireBlock(area, at, kLength) {}

  std::optional<uint32_t> trailerOffset() const { return u32(0); }
  std::optional<uint32_t> blockOffset() const { return u32(4); }
  bool set(uint32_t trailer, uint32_t block) const { return setU32(0, trailer) && setU32(4, block); }
};

class RouteTrailer : public WireBlock {
 public:
  static constexpr uint32_t kLength = 36;
  static constexpr uint32_t kLengthWithCursorBlock = 88;
  RouteTrailer(WireArea area, size_t at) : WireBlock(area, at, kLength) {}

  // Whether a trailer lies here: {1, 0x5043, 36 or 88}, its 36 bytes in the area (a
  // cursor block is checked where it is read).
  bool valid() const {
    auto length = declaredLength();
    return fits() && u16(0) == uint16_t(1) && u16(2) == kRouteTag && length &&
           (*length == kLength || *length == kLengthWithCursorBlock);
  }
  std::optional<uint32_t> declaredLength() const { return u32(4); }
  bool hasCursorBlock() const { return declaredLength() == kLengthWithCursorBlock; }
  std::optional<uint32_t> cursorId() const { return u32(12); }
  bool setCursorId(uint32_t v) const { return setU32(12, v); }
  std::optional<uint32_t> fileId() const { return u32(16); }
  bool setFileId(uint32_t v) const { return setU32(16, v); }
  std::optional<uint32_t> fileWordsOffset() const { return u32(20); }
  bool setFileWordsOffset(uint32_t v) const { return setU32(20, v); }
  std::optional<uint32_t> cursorBlockOffset() const { return u32(24); }
  bool setCursorBlockOffset(uint32_t v) const { return setU32(24, v); }
  std::optional<uint32_t> invalidationOffset() const { return u32(28); }
  bool setInvalidationOffset(uint32_t v) const { return setU32(28, v); }
  // The reply words 12-28 all zero: a failed open's answer.
  bool clearReplyWords() const {
    return setU32(12, 0) && setU32(16, 0) && setU32(20, 0) && setU32(24, 0) && setU32(28, 0);
  }

  // Writes a trailer {1, 0x5043, length, zeros}.
  static bool write(WireArea area, size_t at, uint32_t length) {
    auto bytes = area.range(at, kLength);
    if (!bytes) return false;
    std::fill(bytes->begin(), bytes->end(), uint8_t(0));
    return area.setU16(at, 1) && area.setU16(at + 2, kRouteTag) && area.setU32(at + 4, length);
  }
};

// Whether the last 36 bytes of an area of `length` bytes are a bare trailer {1, 0x5043,
// 36, zeros}: a forwarded open.
inline bool endsWithBareTrailer(const WireArea& area, size_t length) {
  if (length < RouteTrailer::kLength || length > area.size()) return false;
  size_t at = length - RouteTrailer::kLength;
  if (area.u16(at) != uint16_t(1) || area.u16(at + 2) != kRouteTag || area.u32(at + 4) != RouteTrailer::kLength)
    return false;
  auto rest = area.range(at + 8, RouteTrailer::kLength - 8);
  return rest && std::all_of(rest->begin(), rest->end(), [](uint8_t b) { return b == 0; });
}

class CursorBlock : public WireBlock {
 public:
  static constexpr size_t kLength = 52;
  static constexpr uint32_t kNoAddress = 0xFFFFFFFF;
  static constexpr uint16_t kNoKey = 0xFFFF;
  static constexpr uint8_t kSingleLock = 246;
  static constexpr uint8_t kMultipleLocks = 247;
  CursorBlock(WireArea area, size_t at) : WireBlock(area, at, kLength) {}

  std::optional<uint32_t> currentAddress() const { return u32(0); }
  std::optional<uint32_t> previousDuplicate() const { return u32(4); }
  std::optional<uint32_t> nextDuplicate() const { return u32(8); }
  std::optional<uint32_t> trackedAddress() const { return u32(12); }
  std::optional<uint32_t> fingerprint() const { return u32(24); }
  std::optional<uint16_t> lastOperation() const { return u16(28); }
  std::optional<uint16_t> keyNumber() const { return u16(30); }
  std::optional<uint8_t> lockState() const { return u8(50); }
  std::optional<uint8_t> moved() const { return u8(51); }

  struct Reply {
    uint32_t current = kNoAddress;
    uint32_t previousDuplicate = kNoAddress;
    uint32_t nextDuplicate = kNoAddress;
    uint32_t fingerprint = 0;
    uint16_t lastOperation = 0;
    uint16_t keyNumber = kNoKey;
    uint8_t lockState = 0;
  };
  // Writes a returned cursor block: the current address at 0 and 12, the rest as given,
  // every other word zero.
  bool write(const Reply& r) const {
    auto bytes = range(0, kLength);
    if (!bytes) return false;
    std::fill(bytes->begin(), bytes->end(), uint8_t(0));
    return setU32(0, r.current) && setU32(4, r.previousDuplicate) && setU32(8, r.nextDuplicate) &&
           setU32(12, r.current) && setU32(24, r.fingerprint) && setU16(28, r.lastOperation) &&
           setU16(30, r.keyNumber) && setU8(50, r.lockState);
  }
};

}  // namespace clcache::sessions::wire
