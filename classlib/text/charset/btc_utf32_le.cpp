/*
 * Gives the shared UTF-32 loop its little-endian order by returning values unchanged, which suits
 * a little-endian load.
 */
#include "classlib/text/charset/btc_utf32_le.h"

namespace vq::text::charset {

BTCUTF32LE::BTCUTF32LE() = default;

BTCUTF32LE::~BTCUTF32LE() = default;

const char16_t* BTCUTF32LE::getCharacterEncoding() const { return u"UTF-32LE"; }

uint16_t BTCUTF32LE::byteOrder16(uint16_t unit) const { return unit; }

uint32_t BTCUTF32LE::byteOrder32(uint32_t value) const { return value; }

}  // namespace vq::text::charset
