// The rules of the two session layouts as pure functions: where a request's buffers
// lie, whether a reply returns its data and key, and the extension block of the newer
// reply. The engine, the cache and the local client all apply these; none of them
// writes the rules again. Pure, constexpr where they can be: thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "clcache/request/operation_table.h"

namespace clcache::sessions::wire {

enum class Layout { kOlder, kNewer };

inline constexpr uint32_t kOlderKeyBufferSize = 255;
inline constexpr uint32_t kOlderVariablePart = 60;
// Handler-flags bits: the handler returned data; the get-direct handler returned no key.
inline constexpr uint16_t kHandlerReturnedData = 0x8000;
inline constexpr uint16_t kHandlerNoKey = 0x4000;
inline constexpr uint16_t kStatusKeyCut = 21;

struct Buffers {
  uint64_t data = 0;  // offsets in the request area (64 bits: sums never wrap)
  uint64_t key = 0;
};

struct BufferFields {
  uint32_t code = 0;  // operation code with bias
  int32_t keyNumber = 0;
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;
  uint32_t keyOffset = 0;
  uint32_t keyLength = 0;  // newer layout: the supplied key length
  uint8_t byteAt64 = 0;    // older layout, op 42: the length byte of its name
};

namespace detail {

constexpr bool dataIsKey(uint32_t op, int32_t key) {
  return (op == 14 && (key == -126 || key == -123)) || (op == 48 && key == -126);
}

}  // namespace detail

// Where the buffers of a request lie in the area (not yet checked against it).
constexpr Buffers requestBuffers(Layout layout, const BufferFields& f) {
  uint32_t op = f.code % 100;
  if (layout == Layout::kOlder && op == 42) {
    return {uint64_t(kOlderVariablePart) + 5 + f.byteAt64, kOlderVariablePart};
  }
  if (request::VcdeOpFlag10(f.code)) {
    uint64_t key = f.keyOffset;
    if (detail::dataIsKey(op, f.keyNumber)) return {key, key};
    if (request::VcdeOpFlag08(f.code)) return {f.dataOffset, key};
    return {key + (layout == Layout::kOlder ? kOlderKeyBufferSize : f.keyLength), key};
  }
  return {f.dataOffset, uint64_t(f.dataOffset) + f.dataLength};
}

// Whether a reply returns its data buffer: `status` of operation `code` with key
// `keyNumber`, whose handler set `handlerFlags`.
constexpr bool returnsData(Layout layout, uint16_t status, uint32_t code, int32_t keyNumber,
                           uint16_t handlerFlags) {
  if (!request::VcdeOpFlag01(code, keyNumber) && !(handlerFlags & kHandlerReturnedData)) return false;
  uint32_t n = code % 100;
  switch (status) {
    case 0: case 54: case 60: case 63: case 64: case 65: case 97: case 103:
      return true;
    default:
      break;
  }
  if (status == 22 && n != 2 && n != 3) return true;
  if (n == 40) return true;
  if (layout == Layout::kOlder) return (status == 84 && n >= 36 && n <= 39) || (status == 9 && n >= 36);
  return ((status == 9 || status == 84) && n >= 36 && n <= 39) || n == 42;
}

// Status 22 on operation 3 returns neither data nor key.
constexpr bool returnsNothing(uint16_t status, uint32_t code) { return status == 22 && code % 100 == 3; }

// The returned key's length before the buffer rule: operation 15 the key's string
// length + 1 (1 when empty), 19-21 four bytes, else the position block's byte 121.
constexpr uint32_t returnedKeyLength(uint32_t code, uint32_t stringLength, uint8_t positionKeyLength) {
  uint32_t op = code % 100;
  if (op == 15) return stringLength + 1;
  if (op >= 19 && op <= 21) return 4;
  return positionKeyLength;
}

struct KeyReturn {
  bool returned = false;
  uint32_t length = 0;
  uint16_t status = 0;  // the request's, or 21 when the key was cut
};
// The newer reply's key: none when the operation returns no key (flag 0x2) or the
// handler says so, or status 22 on operation 3; a key longer than the key buffer is
// cut to its size with status 21.
constexpr KeyReturn newerKeyReturn(uint16_t status, uint32_t code, uint16_t handlerFlags, uint32_t keyLength,
                                   uint32_t keyBufferSize) {
  if (!request::VcdeOpFlag02(code) || (handlerFlags & kHandlerNoKey) || returnsNothing(status, code))
    return {false, 0, status};
  if (keyLength > keyBufferSize) return {true, keyBufferSize, kStatusKeyCut};
  return {true, keyLength, status};
}

// The newer reply's extension block: long (51, the op-15 bytes at 25, the position's
// system-data words at 17 and 21) for record versions from 0x0790 whose position block
// has byte 34 = 1, else short (43, the op-15 bytes at 17).
struct ExtensionForm {
  uint16_t openLength;       // the length word after ops 0, 31, 64
  uint32_t openBytesAt;      // where bytes 2-27 of the op-15 key -2 reply go
  uint16_t positionLength;   // the length word a position record alone gives
};
constexpr ExtensionForm extensionForm(uint16_t recordVersion, uint8_t positionByte34) {
  if (recordVersion >= 0x0790 && positionByte34 == 1) return {51, 25, 25};
  return {43, 17, 17};
}
// Ops 0, 31 and 64 that succeeded carry the op-15 key -2 bytes in their reply.
constexpr bool carriesKeyLengths(uint16_t status, uint32_t code) {
  uint32_t op = code % 100;
  return status == 0 && (op == 0 || op == 31 || op == 64);
}
// The older reply's growth for those bytes: 26 for ops 0 and 64, 40 for op 31.
constexpr uint32_t olderKeyLengthsGrowth(uint32_t code) { return code % 100 == 31 ? 40 : 26; }

// The older layout's transaction-state word from its transaction code T: 0 for T = 0,
// else target level 1, nesting 1 and the bias digits of T in bits 24-31.
constexpr std::optional<uint32_t> olderTransactionWord(uint16_t t) {
  if (t == 0) return 0u;
  uint32_t low = t & 3;
  uint32_t code = (uint32_t(t) & ~3u) / 100 + (low == 2 ? 10 : 0);
  uint32_t bits = 0;
  if (request::VcdeDecodeBias(code * 100, &bits) != 0) return std::nullopt;
  uint32_t digits = request::VcdeBiasFromBits(bits) / 100;
  return (digits & 0xFF) << 24 | 1u << 12 | 1u;
}

// The transaction word a forwarded reply sends back: the depth after the request in
// bits 0-11 and 12-23, bits 24-31 as sent.
constexpr uint32_t forwardedTransactionWord(uint32_t sent, uint32_t depth) {
  uint32_t d = depth & 0xFFF;
  return (sent & 0xFF000000u) | d << 12 | d;
}

}  // namespace clcache::sessions::wire
