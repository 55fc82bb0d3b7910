/*
 * Decodes ISO8859_1 by widening each byte to the character of equal value, in runs through convert
 * or singly through decodeChar.
 */
#include "classlib/text/charset/btc_iso8859_1.h"

#include <algorithm>

namespace vq::text::charset {

BTCISO8859_1::~BTCISO8859_1() = default;

int32_t BTCISO8859_1::convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                              int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  // Bounds the copy by input and room: 10 bytes with room for 4 move 4, and both indexes advance
  // by 4.
  const int32_t n = std::min(inputEnd - inputIndex, outputEnd - outputIndex);
  std::copy_n(input + inputIndex, n, output + outputIndex);
  inputIndex += n;
  outputIndex += n;
  return n;
}

const char16_t* BTCISO8859_1::getCharacterEncoding() const { return u"ISO8859_1"; }

uint32_t BTCISO8859_1::decodeChar(const uint8_t* input, int32_t& count) {
  return decodeOne([](uint8_t byte) -> char16_t { return byte; }, input, count);
}

}  // namespace vq::text::charset
