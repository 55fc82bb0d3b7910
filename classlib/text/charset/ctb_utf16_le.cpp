/*
 * Gives the shared UTF-16 loop its little-endian order by passing values through unchanged.
 */
#include "classlib/text/charset/ctb_utf16_le.h"

namespace vq::text::charset {

CTBUTF16LE::CTBUTF16LE() {
  static constexpr uint8_t kSubstitution[] = {0xFD, 0xFF};
  CharToByteConverter::setSubstitutionBytes(kSubstitution, 2);
}

CTBUTF16LE::~CTBUTF16LE() = default;

const char16_t* CTBUTF16LE::getCharacterEncoding() const { return u"UTF-16LE"; }

// Returning the unit as it is lets convert copy the whole run with memcpy.
uint16_t CTBUTF16LE::byteOrder16(uint16_t unit) const { return unit; }

uint32_t CTBUTF16LE::byteOrder32(uint32_t value) const { return value; }

}  // namespace vq::text::charset
