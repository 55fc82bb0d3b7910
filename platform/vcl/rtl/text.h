// Text helpers of the run-time library: trims, case mapping and comparisons.
//
// The plain forms (UpperCase, LowerCase, CompareText, SameText) fold ASCII letters
// only; the Ansi forms follow the locale through the Windows-API stand-in: case
// mapping by CharUpperBuffW and CharLowerBuffW, comparison by CompareStringW (the
// upper-case order of UTF-16 units, lower case first where only case differs).
// Comparisons answer -1, 0 or 1. Thread-safe.
#pragma once

#include <string_view>

#include "platform/vcl/rtl/types.h"

namespace vcl {

// Remove the blanks and control characters (up to U+0020) at either end.
String Trim(std::u16string_view text);
String TrimLeft(std::u16string_view text);
String TrimRight(std::u16string_view text);

String UpperCase(std::u16string_view text);
String LowerCase(std::u16string_view text);
// Compares with ASCII letters folded to upper case.
int CompareText(std::u16string_view a, std::u16string_view b);
bool SameText(std::u16string_view a, std::u16string_view b);

String AnsiUpperCase(std::u16string_view text);
String AnsiLowerCase(std::u16string_view text);
int AnsiCompareStr(std::u16string_view a, std::u16string_view b);
int AnsiCompareText(std::u16string_view a, std::u16string_view b);
bool AnsiSameText(std::u16string_view a, std::u16string_view b);

}  // namespace vcl
