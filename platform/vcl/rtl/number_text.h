// The number texts that the run-time library's conversions share: the grammar and
// scanner of decimal texts behind StrToCurr and StrToBcd (StrToFloat reads the same
// grammar in a faster pass of its own), and the writer of doubles behind FloatToStr.
//
// A decimal text is [blanks][+|-]digits[separator digits][(E|e)[+|-]digits][blanks]
// with at least one digit before the exponent; blanks are spaces. Nothing else is a
// number: no thousands separators, no "NaN" or "INF".
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vcl/rtl/types.h"

namespace vcl {

struct DecimalText {
  bool negative = false;
  std::u16string_view integer;   // the digits before the separator, maybe none
  std::u16string_view fraction;  // the digits after it, maybe none
  int64_t exponent = 0;          // saturated at +-kExponentLimit
};

// Far past every double and every Currency, small enough that shifting by it cannot
// overflow.
constexpr int64_t kExponentLimit = 1'000'000;

bool ScanDecimal(std::u16string_view text, char16_t separator, bool exponent_allowed, DecimalText& out);

// Strips the blanks (spaces) around a number text.
std::u16string_view TrimBlanks(std::u16string_view text);

// `value` rounded to `digits` significant digits without trailing zeros, in fixed form
// when 1e-5 <= |value| < 10^digits and in exponent form ("2.5E20", "1E-6") otherwise;
// DecimalSeparator between the parts. "NAN", "INF" and "-INF" for the special values.
String FloatToText(double value, int digits);

}  // namespace vcl
