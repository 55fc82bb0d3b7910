// vq::text::charset::CTBAMP7: the "AMP-7" encoder, a 7-bit text form.
//
// TAB, LF, CR and the printable characters 20..7E except "&" stand for themselves;
// "&" is written "&AMP;"; every other code point below U+FFFFF (controls, 7F,
// everything from U+0080 on, lone low surrogates) is written "&_" + its value in
// upper-case hexadecimal without leading zeros + ";", at most 8 bytes. Code points
// U+FFFFF..U+10FFFF are unmappable here although the decoder reads "&_FFFFF;": the
// encoded form is limited to five digits, and that asymmetry is kept. Unmappable:
// the substitution bytes (room for exactly their length is enough), or
// UnmappableCharacterException with substitution mode off.
//
// A high surrogate is consumed and kept pending until its low surrogate comes, also
// across calls; followed by anything else it throws InvalidCharacterException
// "leading surrogate without trailing" with the input index at that unit. A throw
// leaves a pending surrogate pending. State: the pending high surrogate. One stream
// at a time, not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBAMP7 : public CharToByteConverter {
 public:
  CTBAMP7() = default;
  ~CTBAMP7() override;

  // Stops when the output has no room left or a form does not fit (that unit stays
  // unconsumed, a pending surrogate stays pending).
  int32_t convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output, int32_t& outputIndex,
                  int32_t outputEnd) override;
  // InvalidCharacterException "leading surrogate without trailing" while a high
  // surrogate is pending; otherwise answers 0.
  int32_t flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  // Forgets the pending high surrogate.
  void reset() override;
  const char16_t* getCharacterEncoding() const override;  // "AMP-7"
  int32_t getMaxBytesPerChar() const override;            // 8
  int32_t getMaxCharsPerByte() const override;            // 1

 private:
  char16_t m_pendingHigh = 0;  // 0: none
};

}  // namespace vq::text::charset
