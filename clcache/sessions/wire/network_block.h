// The network request block of kind 12 (318 bytes at the head's offset 6): the
// sub-command, the server-session handles and the embedded record request's place.
#pragma once

#include <string_view>

#include "clcache/sessions/wire/wire_area.h"

namespace clcache::sessions::wire {

class NetworkBlock : public WireBlock {
 public:
  static constexpr size_t kLength = 318;
  // What a forwarded record request (sub-command 5) sends after the record request.
  static constexpr size_t kForwardedLength = 47;
  NetworkBlock(WireArea area, size_t at, size_t length = kLength) : WireBlock(area, at, length) {}

  bool setResult(uint32_t v) const { return setU32(8, v); }
  std::optional<uint32_t> result() const { return u32(8); }
  std::optional<uint32_t> subCommand() const { return u32(14); }
  std::optional<uint32_t> sessionHandle() const { return u32(18); }
  bool setSessionHandle(uint32_t v) const { return setU32(18, v); }
  bool setNotifyHandle(uint32_t v) const { return setU32(22, v); }
  std::optional<uint32_t> openParameter() const { return u32(26); }
  std::optional<uint32_t> authenticationParameter() const { return u32(30); }
  std::optional<uint32_t> ownerProcess() const { return u32(34); }
  std::optional<uint32_t> parameter() const { return u32(38); }
  // Sub-commands 2 and 4: the server name, zero-terminated within the block; nothing
  // without its terminator.
  std::optional<std::string_view> serverName() const {
    auto text = range(42, length() > 42 ? length() - 42 : 0);
    if (!text) return std::nullopt;
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(text->data(), 0, text->size()));
    if (!end) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(text->data()), size_t(end - text->data()));
  }
  // Sub-command 5: the embedded request's parameter-block offset and kind.
  std::optional<uint32_t> embeddedBlockOffset() const { return u32(42); }
  std::optional<uint8_t> embeddedKind() const { return u8(46); }
  bool setRoomLeft(uint32_t v) const { return setU32(54, v); }
  bool setFollowingArea(uint32_t v) const { return setU32(58, v); }
};

}  // namespace clcache::sessions::wire
