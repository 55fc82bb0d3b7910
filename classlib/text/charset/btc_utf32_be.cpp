/*
 * Gives the shared UTF-32 loop its big-endian order by reversing each group.
 */
#include "classlib/text/charset/btc_utf32_be.h"

namespace vq::text::charset {

BTCUTF32BE::BTCUTF32BE() = default;

BTCUTF32BE::~BTCUTF32BE() = default;

const char16_t* BTCUTF32BE::getCharacterEncoding() const { return u"UTF-32BE"; }

uint16_t BTCUTF32BE::byteOrder16(uint16_t unit) const { return __builtin_bswap16(unit); }

// Bytes 00 01 F6 00, loaded little-endian as 0x00F60100, become 0x0001F600.
uint32_t BTCUTF32BE::byteOrder32(uint32_t value) const { return __builtin_bswap32(value); }

}  // namespace vq::text::charset
