/*
 * Binds the inherited table decoder to the name and to-character table of CP437.
 */
#include "classlib/text/charset/btc_cp437.h"

#include "classlib/text/charset/single_byte_code_page.h"

namespace vq::text::charset {

BTCCP437::BTCCP437() : BTCSingleByteTable(detail::cp437CodePage().name, detail::cp437CodePage().toChar) {}

BTCCP437::~BTCCP437() = default;

}  // namespace vq::text::charset
