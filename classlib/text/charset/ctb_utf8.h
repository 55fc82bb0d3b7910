// vq::text::charset::CTBUTF8: the "UTF-8" encoder.
//
// Code points below U+0080 take one byte, below U+0800 two, below U+10000 three, a
// surrogate pair four. A high surrogate is consumed and kept pending until its low
// surrogate comes, also across calls; followed by anything else it throws
// InvalidCharacterException "leading surrogate without trailing" with the input index
// at that unit and the surrogate still pending. A lone low surrogate is written in
// the three-byte form of its own value (so the output is not strict UTF-8 then; the
// library's decoder substitutes it). Nothing is substituted. State: the pending high
// surrogate. One stream at a time, not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBUTF8 : public CharToByteConverter {
 public:
  CTBUTF8() = default;
  ~CTBUTF8() override;

  // Stops when the output has no room left or a character's bytes do not fit (that
  // unit stays unconsumed, a pending surrogate stays pending).
  int32_t convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output, int32_t& outputIndex,
                  int32_t outputEnd) override;
  // InvalidCharacterException "leading surrogate without trailing" while a high
  // surrogate is pending; otherwise answers 0.
  int32_t flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  // Forgets the pending high surrogate.
  void reset() override;
  const char16_t* getCharacterEncoding() const override;  // "UTF-8"
  int32_t getMaxBytesPerChar() const override;            // 6
  int32_t getMaxCharsPerByte() const override;            // 1

 private:
  char16_t m_pendingHigh = 0;  // 0: none
};

}  // namespace vq::text::charset
