// The error of the encoders that pair surrogates (UTF-8, UTF-32, AMP-7): a high
// surrogate that is not followed by a low one. Thread-safe; nothing blocks.
#pragma once

#include "classlib/string.h"
#include "classlib/text/charset/charset_exceptions.h"

namespace vq::text::charset {

[[noreturn]] inline void throwLeadingSurrogateWithoutTrailing() {
  throw InvalidCharacterException(String(u"leading surrogate without trailing"));
}

}  // namespace vq::text::charset
