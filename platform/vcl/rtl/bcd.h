// TBcd: the framework's 34-byte binary-coded decimal, as record buffers store it.
//
// Byte 0 is the precision (the count of digits, at most 64); byte 1 holds the sign
// (bit 7), the special flag (bit 6) and the count of decimal places (bits 0-5, at
// most the precision); 32 bytes of digits follow, two a byte, high nibble first,
// integer digits before the places.
//
// StrToBcd reads [blanks][+|-]digits[separator digits][blanks] (FormatSettings'
// DecimalSeparator; no exponent) keeping the places as written ("-12.50" has two) and
// dropping leading zeros of the integer part; more than 64 digits or 63 places, or
// any other text, raise EBcdException. BcdToStr writes no trailing zeros. A value
// with the special flag, a nibble above 9 or places past the precision is not a
// number: BcdToStr and BcdToCurr raise EBcdException for it. A value type.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vcl/rtl/currency.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "record buffers hold a TBcd in 34 bytes");

TBcd StrToBcd(std::u16string_view text);
bool TryStrToBcd(std::u16string_view text, TBcd& value);
String BcdToStr(const TBcd& value);

// Rounds half to even to four places; EBcdException past the Currency range.
Currency BcdToCurr(const TBcd& value);
// Up to four places, without trailing zeros.
TBcd CurrToBcd(Currency value);

}  // namespace vcl
