// vq::text::charset::BTCUTF16: the UTF-16 decoder loop shared by BTCUTF16LE and
// BTCUTF16BE: every two bytes become one unit in the subclass's byte order.
//
// Nothing is checked (lone surrogates pass), substituted or thrown except the
// argument errors; a byte-order mark is an ordinary U+FEFF. An odd last byte stays
// unconsumed for the next call. Keeps no state between calls. One stream at a time,
// not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/byte_to_char_utf.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCUTF16 : public ByteToCharUTF {
 public:
  BTCUTF16() = default;
  ~BTCUTF16() override;

  // Reads min(bytes left / 2, room) units.
  int32_t convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output, int32_t& outputIndex,
                  int32_t outputEnd) override;
  // Nothing is pending: answers 0.
  int32_t flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  void reset() override;
  int32_t getMaxBytesPerChar() const override;  // 4
  int32_t getMaxCharsPerByte() const override;  // 4
};

}  // namespace vq::text::charset
