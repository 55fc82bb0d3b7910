/*
 * The little-endian member of the UTF-32 encoders: both byte-order hooks return their argument
 * unchanged, so units and values keep the host's own order.
 */
#include "classlib/text/charset/ctb_utf32_le.h"

namespace vq::text::charset {

CTBUTF32LE::CTBUTF32LE() {
  static constexpr uint8_t kSubstitution[] = {0xFD, 0xFF, 0x00, 0x00};
  CharToByteConverter::setSubstitutionBytes(kSubstitution, 4);
}

CTBUTF32LE::~CTBUTF32LE() = default;

const char16_t* CTBUTF32LE::getCharacterEncoding() const { return u"UTF-32LE"; }

uint16_t CTBUTF32LE::byteOrder16(uint16_t unit) const { return unit; }

uint32_t CTBUTF32LE::byteOrder32(uint32_t value) const { return value; }

}  // namespace vq::text::charset
