// The head of a server request (kind 11, newer layout): the tag block at 40 with the
// sub-code, its argument and page word, the extra data at 76 and the reply's offset.
#pragma once

#include "clcache/sessions/wire/session_head.h"

namespace clcache::sessions::wire {

inline constexpr uint16_t kRouteTag = 0x5043;

class ServerRequestHead : public WireBlock {
 public:
  static constexpr size_t kLength = 76;  // the extra data starts here
  static constexpr uint32_t kParameterOffset = 40;
  static constexpr uint32_t kTagLength = 36;  // the tag block without the extra data
  explicit ServerRequestHead(WireArea area) : WireBlock(area, 0, kLength) {}

  // Whether the block is a server request: the tag block at the head's offset.
  bool tagged() const { return u16(40) == uint16_t(1) && u16(42) == kRouteTag; }
  std::optional<uint32_t> tagLength() const { return u32(44); }
  std::optional<uint32_t> subCode() const { return u32(48); }
  std::optional<uint32_t> argument() const { return u32(52); }
  std::optional<uint32_t> pageNumber() const { return u32(56); }
  std::optional<uint32_t> extraOffset() const { return u32(60); }
  std::optional<uint32_t> replyOffset() const { return u32(68); }
  bool setReplyOffset(uint32_t v) const { return setU32(68, v); }
  // The extra data's length, from the tag length (36 + extra).
  std::optional<uint32_t> extraLength() const {
    auto tag = tagLength();
    if (!tag || *tag < kTagLength) return std::nullopt;
    return *tag - kTagLength;
  }

  // Writes a request's head: length, tag, kind 11, identity, the tag block.
  static bool write(WireArea area, std::span<const uint8_t, kIdentityBytes> identity, uint32_t subCode,
                    uint32_t argument, uint32_t pageNumber, uint32_t extraLength) {
    if (!area.holds(0, kLength + extraLength) || kLength + extraLength > 0xFFFF) return false;
    std::fill(area.bytes().begin(), area.bytes().begin() + kLength, uint8_t(0));
    SessionHead head(area);
    head.setLength(uint16_t(kLength + extraLength));
    area.setU16(2, kNewerLayoutTag);
    head.setBlockOffset(kParameterOffset);
    head.setKind(kKindServer);
    std::copy(identity.begin(), identity.end(), area.bytes().begin() + 16);
    area.setU32(32, kParameterOffset);
    area.setU16(40, 1);
    area.setU16(42, kRouteTag);
    area.setU32(44, kTagLength + extraLength);
    area.setU32(48, subCode);
    area.setU32(52, argument);
    area.setU32(56, pageNumber);
    area.setU32(60, uint32_t(kLength));
    return true;
  }
};

}  // namespace clcache::sessions::wire
