/*
 * Decodes ASCII by handing one mapping function to the shared loops decodeBytes and decodeOne, so
 * whole runs and single characters follow the same rule.
 */
#include "classlib/text/charset/btc_ascii.h"

namespace vq::text::charset {

namespace {

// U+FFFD marks a byte without a character: 0x41 gives "A", 0x80 gives U+FFFD.
char16_t asciiChar(uint8_t byte) { return byte < 0x80 ? byte : u'\uFFFD'; }

}  // namespace

BTCASCII::~BTCASCII() = default;

int32_t BTCASCII::convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                          int32_t& outputIndex, int32_t outputEnd) {
  return decodeBytes(asciiChar, input, inputIndex, inputEnd, output, outputIndex, outputEnd);
}

const char16_t* BTCASCII::getCharacterEncoding() const { return u"ASCII"; }

uint32_t BTCASCII::decodeChar(const uint8_t* input, int32_t& count) {
  return decodeOne(asciiChar, input, count);
}

}  // namespace vq::text::charset
