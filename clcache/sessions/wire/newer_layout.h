// The newer session request layout ("N"): a 56-byte parameter block at the offset
// the head's u32 at 6 gives.
#pragma once

#include "clcache/sessions/wire/wire_area.h"

namespace clcache::sessions::wire {

inline constexpr uint16_t kRecordVersion0700 = 0x0700;
inline constexpr uint16_t kRecordVersion0701 = 0x0701;
inline constexpr uint16_t kRecordVersion0790 = 0x0790;
// Bit 12 of the record version: the block carries a wrapper word.
inline constexpr uint16_t kRecordVersionWrapperBit = 0x1000;

class NewerBlock : public WireBlock {
 public:
  static constexpr size_t kLength = 56;
  NewerBlock(WireArea area, size_t at) : WireBlock(area, at, kLength) {}

  std::optional<uint16_t> rawRecordVersion() const { return u16(0); }
  // The record version without the wrapper bit.
  std::optional<uint16_t> recordVersion() const {
    auto v = rawRecordVersion();
    if (!v) return std::nullopt;
    return uint16_t(*v & ~kRecordVersionWrapperBit);
  }
  std::optional<uint32_t> operation() const { return u32(4); }
  std::optional<uint32_t> dataOffset() const { return u32(8); }
  bool setDataOffset(uint32_t v) const { return setU32(8, v); }
  std::optional<uint32_t> dataLength() const { return u32(12); }
  bool setDataLength(uint32_t v) const { return setU32(12, v); }
  std::optional<uint32_t> dataBufferSize() const { return u32(16); }
  std::optional<uint32_t> keyOffset() const { return u32(20); }
  bool setKeyOffset(uint32_t v) const { return setU32(20, v); }
  std::optional<uint32_t> keyLength() const { return u32(24); }
  bool setKeyLength(uint32_t v) const { return setU32(24, v); }
  std::optional<uint32_t> keyBufferSize() const { return u32(28); }
  std::optional<uint32_t> keyNumber() const { return u32(32); }
  std::optional<uint16_t> interfaceVersion() const { return u16(38); }
  std::optional<uint32_t> clientFlags() const { return u32(40); }
  std::optional<uint32_t> transactionWord() const { return u32(44); }
  bool setTransactionWord(uint32_t v) const { return setU32(44, v); }
  bool setExtensionOffset(uint32_t v) const { return setU32(52, v); }

  // The cursor id lives at 2 (u16) up to version 0x0700 and at 48 (u32) above it.
  std::optional<uint32_t> cursorId() const {
    auto version = recordVersion();
    if (!version) return std::nullopt;
    if (*version <= kRecordVersion0700) {
      auto id = u16(2);
      if (!id) return std::nullopt;
      return *id;
    }
    return u32(48);
  }
  bool setCursorId(uint32_t id) const {
    auto version = recordVersion();
    if (!version) return false;
    return *version <= kRecordVersion0700 ? setU16(2, uint16_t(id)) : setU32(48, id);
  }
};

}  // namespace clcache::sessions::wire
