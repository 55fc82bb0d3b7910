// vq::text::charset::CTBUTF32: the UTF-32 encoder loop shared by CTBUTF32LE and
// CTBUTF32BE: every code point becomes four bytes in the subclass's byte order.
//
// A high surrogate is consumed and kept pending until its low surrogate comes, also
// across calls; a high surrogate followed by anything else throws
// InvalidCharacterException "leading surrogate without trailing" with the input index
// at that unit and the surrogate still pending. A lone low surrogate is written as
// its own value. Nothing is substituted. State: the pending high surrogate. One
// stream at a time, not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/char_to_byte_utf.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBUTF32 : public CharToByteUTF {
 public:
  CTBUTF32() = default;
  ~CTBUTF32() override;

  // Stops when the input is used up or fewer than 4 bytes of room remain.
  int32_t convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output, int32_t& outputIndex,
                  int32_t outputEnd) override;
  // InvalidCharacterException "leading surrogate without trailing" while a high
  // surrogate is pending; otherwise answers 0.
  int32_t flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  // Forgets the pending high surrogate.
  void reset() override;
  int32_t getMaxBytesPerChar() const override;  // 4
  int32_t getMaxCharsPerByte() const override;  // 4

 private:
  char16_t m_pendingHigh = 0;  // 0: none
};

}  // namespace vq::text::charset
