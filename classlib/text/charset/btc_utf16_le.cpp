/*
 * Gives the shared UTF-16 loop its little-endian order by returning values unchanged, which suits
 * a little-endian load.
 */
#include "classlib/text/charset/btc_utf16_le.h"

namespace vq::text::charset {

BTCUTF16LE::BTCUTF16LE() = default;

BTCUTF16LE::~BTCUTF16LE() = default;

const char16_t* BTCUTF16LE::getCharacterEncoding() const { return u"UTF-16LE"; }

uint16_t BTCUTF16LE::byteOrder16(uint16_t unit) const { return unit; }

uint32_t BTCUTF16LE::byteOrder32(uint32_t value) const { return value; }

}  // namespace vq::text::charset
