/*
 * Gives the abstract UTF encoder base its out-of-line destructor.
 */
#include "classlib/text/charset/char_to_byte_utf.h"

namespace vq::text::charset {

CharToByteUTF::~CharToByteUTF() = default;

}  // namespace vq::text::charset
