// vq::text::charset::BTCUTF8: the "UTF-8" decoder, strict as RFC 3629 defines UTF-8.
//
// Only well-formed sequences decode: no overlong forms (C0, C1, E0 80..9F, F0
// 80..8F), no encoded surrogates (ED A0..BF), nothing above U+10FFFF (F4 90..BF,
// F5..FF), every continuation byte 80..BF, no stray continuation byte. Anything else
// is invalid, one maximal invalid part at a time (the longest start of a well-formed
// sequence, at least one byte, as Unicode recommends): with substitution mode on each
// such part becomes the substitution characters; with it off the decoder throws at
// its first byte, InvalidCharacterException "Invalid UTF-8 sequence (decoded chars in
// surrogate range)" for an encoded surrogate and UnmappableCharacterException for
// any other invalid part. A well-formed start of a sequence at the input end stays
// unconsumed until more bytes come; the decoder keeps no state between calls, so the
// caller carries that tail. One stream at a time, not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCUTF8 : public ByteToCharConverter {
 public:
  BTCUTF8() = default;
  ~BTCUTF8() override;

  // Stops when the output has no room left, before a surrogate pair with room for one
  // unit, before a substitution that does not fit, and at a sequence that the input
  // end cuts short.
  int32_t convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output, int32_t& outputIndex,
                  int32_t outputEnd) override;
  // Nothing is pending: answers 0.
  int32_t flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  void reset() override;
  const char16_t* getCharacterEncoding() const override;  // "UTF-8"
  int32_t getMaxBytesPerChar() const override;            // 6
  int32_t getMaxCharsPerByte() const override;            // 4
};

}  // namespace vq::text::charset
