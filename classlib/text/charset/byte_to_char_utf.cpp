/*
 * Gives the abstract UTF decoder base its out-of-line destructor.
 */
#include "classlib/text/charset/byte_to_char_utf.h"

namespace vq::text::charset {

ByteToCharUTF::~ByteToCharUTF() = default;

}  // namespace vq::text::charset
