// The older session request layout: every field at a fixed offset of the request
// area, the variable part from 60.
#pragma once

#include "clcache/sessions/wire/wire_area.h"

namespace clcache::sessions::wire {

class OlderRequest : public WireBlock {
 public:
  static constexpr size_t kLength = 60;  // the variable part starts here
  static constexpr uint16_t kNoCursor = 0xFFFF;
  static constexpr uint32_t kTrailingWord = 10;  // the reply's word at 54

  explicit OlderRequest(WireArea area) : WireBlock(area, 0, kLength) {}

  // In a u16, out a u32: the offset of the data buffer, then of the returned data.
  std::optional<uint16_t> dataOffset() const { return u16(32); }
  bool setReturnedDataOffset(uint32_t v) const { return setU32(32, v); }
  std::optional<uint16_t> dataLength() const { return u16(36); }
  bool setDataLength(uint16_t v) const { return setU16(36, v); }
  bool setTrailingBlocks(uint32_t v) const { return setU32(38, v); }
  std::optional<uint16_t> cursorId() const { return u16(42); }
  bool setCursorId(uint16_t v) const { return setU16(42, v); }
  std::optional<uint16_t> transactionCode() const { return u16(44); }
  std::optional<uint16_t> operation() const { return u16(46); }
  bool setOperation(uint16_t v) const { return setU16(46, v); }
  std::optional<uint32_t> keyOffset() const { return u32(48); }
  bool setKeyOffset(uint32_t v) const { return setU32(48, v); }
  std::optional<uint8_t> keyLength() const { return u8(52); }
  bool setKeyLength(uint8_t v) const { return setU8(52, v); }
  std::optional<uint8_t> keyNumber() const { return u8(53); }
  bool setTrailingWord() const { return setU32(54, kTrailingWord); }
};

}  // namespace clcache::sessions::wire
