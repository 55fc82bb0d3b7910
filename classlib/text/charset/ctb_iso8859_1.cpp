/*
 * Encodes units below U+0100 as their own byte by giving one small map to the base class's shared
 * loop and single-character helper, so both agree on what has no byte.
 */
#include "classlib/text/charset/ctb_iso8859_1.h"

namespace vq::text::charset {

namespace {

// U+00E9 gives E9, U+0100 gives 0 for no byte; U+0000 also gives 0, which the callers accept as a
// byte.
uint8_t latin1Byte(char16_t u) { return u < 0x100 ? static_cast<uint8_t>(u) : 0; }

}  // namespace

CTBISO8859_1::~CTBISO8859_1() = default;

int32_t CTBISO8859_1::convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                              int32_t& outputIndex, int32_t outputEnd) {
  return encodeUnits(latin1Byte, input, inputIndex, inputEnd, output, outputIndex, outputEnd);
}

const char16_t* CTBISO8859_1::getCharacterEncoding() const { return u"ISO8859_1"; }

int32_t CTBISO8859_1::encodeChar(uint32_t codePoint, uint8_t* destination, int32_t room) {
  return encodeOne(latin1Byte, codePoint, destination, room);
}

}  // namespace vq::text::charset
