/*
 * Binds the table-driven single-byte encoder to the built-in CP437 name, page index and byte
 * table; conversion is all inherited.
 */
#include "classlib/text/charset/ctb_cp437.h"

#include "classlib/text/charset/single_byte_code_page.h"

namespace vq::text::charset {

CTBCP437::CTBCP437()
    : CTBSingleByteTable(detail::cp437CodePage().name, detail::cp437CodePage().pageIndex,
                         detail::cp437CodePage().toByte) {}

CTBCP437::~CTBCP437() = default;

}  // namespace vq::text::charset
