// Wildcard matching of names against masks with "*" (any run of characters) and "?"
// (one character), as the drivers filter table names (unit Pattern).
//
// The match is one left-to-right pass without backtracking: the part of the mask
// before the first "*" is anchored at the start of the name, every later part is
// searched at its first occurrence in what is left. Its consequences are kept as the
// packages always had them: "*x" does not match "xax" (the first "x" is taken), and a
// mask without "*" is searched, not anchored ("abc" matches "xabc"). An empty mask
// matches everything; an empty name matches only "*". Thread-safe.
#pragma once

#include <string_view>

#include "components/core/dacore_api.h"

namespace vl {

// Without `case_sensitive` both are compared in the locale's upper case.
W64DACORE_API bool IsConfirmCase(std::u16string_view mask, std::u16string_view name, bool case_sensitive);
W64DACORE_API bool IsConfirm(std::u16string_view mask, std::u16string_view name);

}  // namespace vl
