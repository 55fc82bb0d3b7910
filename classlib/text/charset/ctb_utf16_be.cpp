/*
 * Gives the shared UTF-16 loop its big-endian order by swapping the bytes of each value.
 */
#include "classlib/text/charset/ctb_utf16_be.h"

namespace vq::text::charset {

CTBUTF16BE::CTBUTF16BE() {
  static constexpr uint8_t kSubstitution[] = {0xFF, 0xFD};
  CharToByteConverter::setSubstitutionBytes(kSubstitution, 2);
}

CTBUTF16BE::~CTBUTF16BE() = default;

const char16_t* CTBUTF16BE::getCharacterEncoding() const { return u"UTF-16BE"; }

// On a little-endian host 0x20AC becomes 0xAC20, which lies in memory as 20 AC.
uint16_t CTBUTF16BE::byteOrder16(uint16_t unit) const { return __builtin_bswap16(unit); }

uint32_t CTBUTF16BE::byteOrder32(uint32_t value) const { return __builtin_bswap32(value); }

}  // namespace vq::text::charset
