// The head every session request area starts with, in both layouts: the reply length,
// the layout tag ("N" marks the newer), the status, the request kind and the client
// identity.
#pragma once

#include "clcache/sessions/wire/wire_area.h"

namespace clcache::sessions::wire {

inline constexpr uint16_t kNewerLayoutTag = 0x004E;
inline constexpr size_t kIdentityBytes = 16;

// Request kinds.
inline constexpr uint8_t kKindEngine0 = 0;
inline constexpr uint8_t kKindEngine = 1;
inline constexpr uint8_t kKindClientStop = 2;
inline constexpr uint8_t kKindControl = 7;
inline constexpr uint8_t kKindServer = 11;
inline constexpr uint8_t kKindNetwork = 12;

class SessionHead : public WireBlock {
 public:
  static constexpr size_t kLength = 32;
  explicit SessionHead(WireArea area) : WireBlock(area, 0, kLength) {}

  std::optional<uint16_t> length() const { return u16(0); }
  bool setLength(uint16_t v) const { return setU16(0, v); }
  std::optional<uint16_t> layoutTag() const { return u16(2); }
  bool newer() const { return layoutTag() == kNewerLayoutTag; }
  // The newer layout's parameter-block offset; a transact block's link or head offset.
  std::optional<uint32_t> blockOffset() const { return u32(6); }
  bool setBlockOffset(uint32_t v) const { return setU32(6, v); }
  std::optional<uint16_t> status() const { return u16(10); }
  bool setStatus(uint16_t v) const { return setU16(10, v); }
  std::optional<uint8_t> kind() const { return u8(15); }
  bool setKind(uint8_t v) const { return setU8(15, v); }
  std::optional<std::span<uint8_t>> identity() const { return range(16, kIdentityBytes); }
};

}  // namespace clcache::sessions::wire
