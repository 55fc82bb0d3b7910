// vq::text::charset::CTBUTF16: the UTF-16 encoder loop shared by CTBUTF16LE and
// CTBUTF16BE: every unit becomes two bytes in the subclass's byte order.
//
// Units pass unchecked (lone surrogates too); nothing is substituted or thrown except
// the argument errors; no byte-order mark is written. Keeps no state between calls.
// One stream at a time, not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/char_to_byte_utf.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBUTF16 : public CharToByteUTF {
 public:
  CTBUTF16() = default;
  ~CTBUTF16() override;

  // Writes min(units left, bytes of room / 2) units, so an odd last byte of room
  // stays unused.
  int32_t convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output, int32_t& outputIndex,
                  int32_t outputEnd) override;
  // Nothing is pending: answers 0.
  int32_t flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  void reset() override;
  int32_t getMaxBytesPerChar() const override;  // 4
  int32_t getMaxCharsPerByte() const override;  // 4
};

}  // namespace vq::text::charset
