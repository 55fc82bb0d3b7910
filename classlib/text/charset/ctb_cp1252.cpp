/*
 * Binds the table-driven single-byte encoder to the built-in CP1252 name, page index and byte
 * table; conversion is all inherited.
 */
#include "classlib/text/charset/ctb_cp1252.h"

#include "classlib/text/charset/single_byte_code_page.h"

namespace vq::text::charset {

CTBCP1252::CTBCP1252()
    : CTBSingleByteTable(detail::cp1252CodePage().name, detail::cp1252CodePage().pageIndex,
                         detail::cp1252CodePage().toByte) {}

CTBCP1252::~CTBCP1252() = default;

}  // namespace vq::text::charset
