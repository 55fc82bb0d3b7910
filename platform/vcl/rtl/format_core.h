// The formatter behind Format and the exception messages: it reports a fault instead
// of raising, so that a message whose text does not fit its arguments can be kept
// unformatted rather than raise from inside a raise.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/vcl/rtl/types.h"

namespace vcl {

enum class FormatFault { kNone, kInvalid, kMissingArgument };

// Appends `format` filled with `args` to `out`. On a fault, `spec` is the specifier at
// fault and `out` holds what was written before it.
FormatFault FormatInto(String& out, std::u16string_view format, std::initializer_list<FormatArg> args,
                       std::u16string_view& spec);

}  // namespace vcl
