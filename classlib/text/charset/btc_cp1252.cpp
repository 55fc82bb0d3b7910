/*
 * Binds the inherited table decoder to the name and to-character table of CP1252.
 */
#include "classlib/text/charset/btc_cp1252.h"

#include "classlib/text/charset/single_byte_code_page.h"

namespace vq::text::charset {

BTCCP1252::BTCCP1252() : BTCSingleByteTable(detail::cp1252CodePage().name, detail::cp1252CodePage().toChar) {}

BTCCP1252::~BTCCP1252() = default;

}  // namespace vq::text::charset
