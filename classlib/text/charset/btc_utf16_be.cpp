/*
 * Gives the shared UTF-16 loop its big-endian order by reversing each unit.
 */
#include "classlib/text/charset/btc_utf16_be.h"

namespace vq::text::charset {

BTCUTF16BE::BTCUTF16BE() = default;

BTCUTF16BE::~BTCUTF16BE() = default;

const char16_t* BTCUTF16BE::getCharacterEncoding() const { return u"UTF-16BE"; }

// Bytes 00 41, loaded little-endian as 0x4100, become 0x0041.
uint16_t BTCUTF16BE::byteOrder16(uint16_t unit) const { return __builtin_bswap16(unit); }

uint32_t BTCUTF16BE::byteOrder32(uint32_t value) const { return __builtin_bswap32(value); }

}  // namespace vq::text::charset
