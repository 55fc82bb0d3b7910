// Format: the framework's printf-like formatting of a text with `array of const`.
//
// Specifiers: %s (a String, or 8-bit text converted from the ANSI code page), %d (an
// integer), %p (a pointer as 16 upper-case hex digits), %% (one '%'). Each may carry
// '-' (left-justify), a width and a precision ('.' and digits; for %d the minimum
// count of digits, padded with zeros after the sign; for %s the most characters
// kept); '*' in place of either takes it from the next argument, which must be a
// non-negative integer. The type letter may be upper case.
//
// EConvertError for a specifier that is incomplete, unknown (argument indexes
// included) or does not fit its argument, for a missing argument, and for a width or
// precision above 65535 (so that a translated text cannot make a huge string).
// Arguments left over are ignored. Thread-safe.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/vcl/rtl/types.h"

namespace vcl {

String Format(std::u16string_view format, std::initializer_list<FormatArg> args);

}  // namespace vcl
