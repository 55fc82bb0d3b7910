// Server-request heads of the newer session layout, as the client cache engine builds
// them, and a reader of their replies: for tests of the engine's server requests and
// of the cache's own. Header-only; plain functions over byte buffers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/vcde/wire/frame.h"

namespace vcde::netl::testing {

using Identity = std::array<uint8_t, 16>;

inline constexpr uint32_t kHeadLength = 76;
inline constexpr uint32_t kTagAt = 40;
inline constexpr uint32_t kFlagsPlain = 0x10000000;
inline constexpr uint32_t kFlagsCompressed = 0x10000002;
inline constexpr uint16_t kAnyKind = 254;

// The head {length, 0x004E, 0, 40, status 0, kind 11, identity, 40, 0, the tag block
// with the sub-code, the argument and `word` (@56), 76, 0, 0} and the extra data.
inline std::vector<uint8_t> buildServerRequest(uint32_t subCode, uint32_t argument, std::span<const uint8_t> extra,
                                               const Identity& identity = {}, uint32_t word = 0) {
  std::vector<uint8_t> b(kHeadLength + extra.size());
  wire::putU16(b.data(), uint16_t(b.size()));
  wire::putU16(b.data() + 2, 0x004E);
  wire::putU32(b.data() + 6, kTagAt);
  b[15] = 11;
  std::copy(identity.begin(), identity.end(), b.begin() + 16);
  wire::putU32(b.data() + 32, kTagAt);
  wire::putU16(b.data() + 40, 1);
  wire::putU16(b.data() + 42, 0x5043);
  wire::putU32(b.data() + 44, uint32_t(36 + extra.size()));
  wire::putU32(b.data() + 48, subCode);
  wire::putU32(b.data() + 52, argument);
  wire::putU32(b.data() + 56, word);
  wire::putU32(b.data() + 60, kHeadLength);
  std::copy(extra.begin(), extra.end(), b.begin() + kHeadLength);
  return b;
}

// Sub-code 2's extra: flags, the page word of the cached copy, the expected kind.
inline std::vector<uint8_t> fetchPageExtra(uint32_t flags, uint16_t pageWord = 0, uint16_t kind = kAnyKind) {
  std::vector<uint8_t> e(8);
  wire::putU32(e.data(), flags);
  wire::putU16(e.data() + 4, pageWord);
  wire::putU16(e.data() + 6, kind);
  return e;
}

// Sub-code 6's extra: the open mode, the owner name (at most 8 bytes), the path.
inline std::vector<uint8_t> openExtra(int32_t mode, const std::string& owner, const std::string& path) {
  // Sized once and filled in place: inserts after a small vector set off GCC's bounds
  // checks at -O2 (a false report).
  std::vector<uint8_t> e(5 + owner.size() + path.size() + 1, 0);
  wire::putU32(e.data(), uint32_t(mode));
  e[4] = uint8_t(owner.size());
  std::copy(owner.begin(), owner.end(), e.begin() + 5);
  std::copy(path.begin(), path.end(), e.begin() + 5 + std::ptrdiff_t(owner.size()));
  return e;
}

// A u32 extra: sub-code 5's watch sequence number.
inline std::vector<uint8_t> wordExtra(uint32_t v) {
  std::vector<uint8_t> e(4);
  wire::putU32(e.data(), v);
  return e;
}

// Sub-code 8's extra: u16 1, u16 1.
inline std::vector<uint8_t> versionExtra() { return {1, 0, 1, 0}; }

struct ServerReply {
  uint16_t status = 0;
  uint16_t length = 0;  // u16 @0
  std::vector<uint8_t> data;  // the reply data at u32 @68 up to the length
};

// False when the reply's length or data offset lie outside the buffer.
inline bool readServerReply(std::span<const uint8_t> block, ServerReply* out) {
  if (block.size() < kHeadLength) return false;
  out->length = wire::getU16(block.data());
  out->status = wire::getU16(block.data() + 10);
  uint32_t at = wire::getU32(block.data() + 68);
  if (out->length > block.size() || at > out->length) return false;
  out->data.assign(block.begin() + (at ? at : out->length), block.begin() + out->length);
  return true;
}

}  // namespace vcde::netl::testing
