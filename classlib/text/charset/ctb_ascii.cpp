/*
 * Encodes units below U+0080 as their own byte by giving one small map to the base class's shared
 * loop and single-character helper, so both agree on what has no byte.
 */
#include "classlib/text/charset/ctb_ascii.h"

namespace vq::text::charset {

namespace {

// 0 stands for no byte; the callers tell it from U+0000 by testing the unit too.
uint8_t asciiByte(char16_t u) { return u < 0x80 ? static_cast<uint8_t>(u) : 0; }

}  // namespace

CTBASCII::~CTBASCII() = default;

int32_t CTBASCII::convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                          int32_t& outputIndex, int32_t outputEnd) {
  return encodeUnits(asciiByte, input, inputIndex, inputEnd, output, outputIndex, outputEnd);
}

const char16_t* CTBASCII::getCharacterEncoding() const { return u"ASCII"; }

int32_t CTBASCII::encodeChar(uint32_t codePoint, uint8_t* destination, int32_t room) {
  return encodeOne(asciiByte, codePoint, destination, room);
}

}  // namespace vq::text::charset
