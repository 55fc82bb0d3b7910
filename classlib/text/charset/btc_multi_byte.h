// vq::text::charset::BTCMultiByte: the generic decoder loop over decodeChar, for
// encodings whose code a subclass supplies character by character (the outside codec
// adapter BTCCom).
//
// Holds the encoding name and the two sizes that a subclass sets at construction;
// nothing is kept between calls (a sequence that needs more input stays unconsumed).
// One stream at a time, not thread-safe; blocks only where the subclass's decodeChar
// does.
#pragma once

#include <cstdint>

#include "classlib/string.h"
#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCMultiByte : public ByteToCharConverter {
 public:
  ~BTCMultiByte() override;

  // InvalidCharacterException for a decoded surrogate value; UnmappableCharacterException
  // with substitution off for bytes decodeChar cannot decode (U+FFFD) or a value above
  // U+10FFFF; vq::ResultException E_FAIL when decodeChar claims more bytes than
  // there are.
  int32_t convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                  int32_t& outputIndex, int32_t outputEnd) override;
  int32_t flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) override;  // writes nothing
  void reset() override;                                                               // nothing to forget
  const char16_t* getCharacterEncoding() const override;
  int32_t getMaxBytesPerChar() const override;
  int32_t getMaxCharsPerByte() const override;

 protected:
  String m_name;
  int32_t m_maxBytesPerChar = 0;
  int32_t m_maxCharsPerByte = 0;
};

}  // namespace vq::text::charset
