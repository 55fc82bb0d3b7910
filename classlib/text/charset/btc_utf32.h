// vq::text::charset::BTCUTF32: the UTF-32 decoder loop shared by BTCUTF32LE and
// BTCUTF32BE: every group of four bytes, read in the subclass's byte order, becomes
// one unit or a surrogate pair.
//
// A value in U+D800..U+DFFF throws InvalidCharacterException "Illegal UTF-32 char in
// surrogate range"; a value above U+10FFFF is unmappable (substitution, or
// UnmappableCharacterException with substitution mode off). On a throw the input
// index points at the group. A remainder shorter than four bytes stays unconsumed.
// Keeps no state between calls. One stream at a time, not thread-safe; nothing
// blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/byte_to_char_utf.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCUTF32 : public ByteToCharUTF {
 public:
  BTCUTF32() = default;
  ~BTCUTF32() override;

  // Stops when fewer than four bytes are left, when no room for one unit remains,
  // before a pair with room for one unit and before a substitution that does not fit.
  int32_t convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output, int32_t& outputIndex,
                  int32_t outputEnd) override;
  // Nothing is pending: answers 0.
  int32_t flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  void reset() override;
  int32_t getMaxBytesPerChar() const override;  // 4
  int32_t getMaxCharsPerByte() const override;  // 4
};

}  // namespace vq::text::charset
