/*
 * Gives the shared UTF-32 loop, which calls only byteOrder32, its big-endian order.
 */
#include "classlib/text/charset/ctb_utf32_be.h"

namespace vq::text::charset {

CTBUTF32BE::CTBUTF32BE() {
  static constexpr uint8_t kSubstitution[] = {0x00, 0x00, 0xFF, 0xFD};
  CharToByteConverter::setSubstitutionBytes(kSubstitution, 4);
}

CTBUTF32BE::~CTBUTF32BE() = default;

const char16_t* CTBUTF32BE::getCharacterEncoding() const { return u"UTF-32BE"; }

uint16_t CTBUTF32BE::byteOrder16(uint16_t unit) const { return __builtin_bswap16(unit); }

// On a little-endian host 0x0001F600 becomes 0x00F60100, which lies in memory as 00 01 F6 00.
uint32_t CTBUTF32BE::byteOrder32(uint32_t value) const { return __builtin_bswap32(value); }

}  // namespace vq::text::charset
