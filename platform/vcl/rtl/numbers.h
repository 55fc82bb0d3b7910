// Integers, doubles and Booleans as text, and rounding.
//
// Texts are read and written in the "C" forms with FormatSettings' DecimalSeparator;
// spaces around a number are allowed, nothing else (no thousands separators, no hex,
// no "NaN" or "INF"). Failures raise EConvertError with the text in the message; the
// Try forms answer false instead. Thread-safe while FormatSettings stays unchanged.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vcl/rtl/types.h"

namespace vcl {

String IntToStr(int32_t value);
String IntToStr(int64_t value);

// Decimal digits with an optional sign; out of range raises.
int32_t StrToInt(std::u16string_view text);
int64_t StrToInt64(std::u16string_view text);
bool TryStrToInt(std::u16string_view text, int32_t& value);
bool TryStrToInt64(std::u16string_view text, int64_t& value);

// A decimal text with an optional exponent, correctly rounded; a value past the double
// range raises, one below it reads as zero.
double StrToFloat(std::u16string_view text);
bool TryStrToFloat(std::u16string_view text, double& value);

// 15 significant digits without trailing zeros; fixed for 1e-5 <= |value| < 1e15,
// else the exponent form ("1E15", "-2.5E20", "1E-6").
String FloatToStr(double value);

// The placeholders '0' (a digit always written) and '#' (a digit written when
// needed) around an optional '.' (DecimalSeparator): "0.000" writes three decimals.
// Text before the first and after the last placeholder is copied. The value is
// rounded to the decimals the format holds; a result of only zeros has no sign.
String FormatFloat(std::u16string_view format, double value);

// Rounds half to even (0.5 -> 0, 1.5 -> 2, -2.5 -> -2). EOverflow past the int64 range
// and for NaN.
int64_t Round(double value);

// "True" or "False" in any letter case, or a number (true when not zero).
bool StrToBool(std::u16string_view text);
bool TryStrToBool(std::u16string_view text, bool& value);

}  // namespace vcl
