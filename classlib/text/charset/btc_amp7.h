// vq::text::charset::BTCAMP7: the "AMP-7" decoder.
//
// A byte below 80 other than "&" is its own character. "&_" + up to five hexadecimal
// digits (either case) + ";" is the code point of that value ("&_;" is U+0000, values
// from U+10000 give a surrogate pair); "&AMP;", "&APOS;" and "&QUOT;" (upper case
// only) are "&", "'" and '"'. A form that the input end cuts short stays unconsumed
// until more bytes come; the decoder keeps no state between calls, so the caller
// carries that tail. A value in U+D800..U+DFFF throws InvalidCharacterException
// "Invalid AMP-7 sequence (decoded chars in surrogate range)" at its "&". Anything
// else (a byte 80..FF, another byte after "&", a non-digit or a sixth digit before
// ";") is invalid: with substitution mode on it becomes the substitution characters
// (room for exactly their number is enough) and only its first byte is consumed, the
// rest being read afresh; with it off UnmappableCharacterException at that byte.
// "&_FFFD;" decodes to U+FFFD, so the encoder's form of U+FFFD reads back. One stream
// at a time, not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCAMP7 : public ByteToCharConverter {
 public:
  BTCAMP7() = default;
  ~BTCAMP7() override;

  // Stops when the output has no room left, before a surrogate pair with room for one
  // unit, before a substitution that does not fit, and at a form that the input end
  // cuts short.
  int32_t convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output, int32_t& outputIndex,
                  int32_t outputEnd) override;
  // Nothing is pending: answers 0.
  int32_t flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  void reset() override;
  const char16_t* getCharacterEncoding() const override;  // "AMP-7"
  int32_t getMaxBytesPerChar() const override;            // 8
  int32_t getMaxCharsPerByte() const override;            // 1
};

}  // namespace vq::text::charset
