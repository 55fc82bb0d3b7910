// The forms' own message texts (ids 64300 to 64399). Registered in the
// resource-string registry from its first use.
#pragma once

#include <span>

#include "platform/vcl/rtl/res_string.h"

namespace vcl {

inline constexpr ResString SCannotFocus{64300, "SCannotFocus", u"Cannot focus a disabled or invisible window"};
inline constexpr ResString SControlNotOnForm{64301, "SControlNotOnForm", u"The active control must be on its form"};

// Every text above, for the registry.
std::span<const ResString> FormsResStrings();

}  // namespace vcl
