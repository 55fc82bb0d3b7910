/*
 * Converts between decimal text, TBcd and Currency. Text is the common middle form: the Currency
 * conversions go through BcdToStr and StrToBcd, so both ways rely on the same DecimalSeparator.
 * Parsing fills the digits from the high nibble of byte 0 on; writing first checks that the record
 * is a number, then trims zeros at both ends.
 */
#include "platform/vcl/rtl/bcd.h"

#include <algorithm>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/vcl/rtl/number_text.h"
#include "platform/vcl/rtl/rtl_consts.h"

namespace vcl {
namespace {

constexpr size_t kMaxDigits = 64;
// The places field has six bits, so 63 is its largest count.
constexpr size_t kMaxPlaces = 63;
constexpr uint8_t kSign = 0x80;
constexpr uint8_t kSpecial = 0x40;
constexpr uint8_t kPlaces = 0x3F;

int DigitAt(const TBcd& bcd, size_t k) {
  uint8_t byte = bcd.Fraction[k / 2];
  return k % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void SetDigit(TBcd& bcd, size_t k, int digit) {
  uint8_t& byte = bcd.Fraction[k / 2];
  byte = k % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (digit << 4)) : static_cast<uint8_t>((byte & 0xF0) | digit);
}

// Must hold before Text runs: the precision bound keeps DigitAt inside Fraction, and places beyond
// the precision would make the integer count wrap around.
bool IsNumber(const TBcd& bcd) {
  if (bcd.Precision > kMaxDigits || (bcd.SignSpecialPlaces & kSpecial) != 0 ||
      (bcd.SignSpecialPlaces & kPlaces) > bcd.Precision) {
    return false;
  }
  for (size_t k = 0; k < bcd.Precision; ++k) {
    if (DigitAt(bcd, k) > 9) return false;
  }
  return true;
}

// The value's text in the "C" form with `separator`.
String Text(const TBcd& bcd, char16_t separator) {
  // For "-12.50" there are 4 digits and 2 places: integer is 2, end drops from 4 to 3, and the
  // text is "-12.5".
  const size_t places = bcd.SignSpecialPlaces & kPlaces;
  const size_t integer = bcd.Precision - places;
  size_t end = bcd.Precision;
  while (end > integer && DigitAt(bcd, end - 1) == 0) --end;  // no trailing zeros
  size_t begin = 0;
  while (begin < integer && DigitAt(bcd, begin) == 0) ++begin;  // no leading zeros
  String digits;
  if (begin == integer) digits += u'0';
  for (size_t k = begin; k < integer; ++k) digits += static_cast<char16_t>(u'0' + DigitAt(bcd, k));
  if (end > integer) {
    digits += separator;
    for (size_t k = integer; k < end; ++k) digits += static_cast<char16_t>(u'0' + DigitAt(bcd, k));
  }
  // A stored sign on a zero value is not written.
  const bool zero = begin == integer && end == integer;
  return (bcd.SignSpecialPlaces & kSign) != 0 && !zero ? u"-" + digits : digits;
}

}  // namespace

bool TryStrToBcd(std::u16string_view text, TBcd& value) {
  DecimalText d;
  if (!ScanDecimal(text, FormatSettings().DecimalSeparator, false, d)) return false;
  // For all zeros the search finds nothing, and min turns that into an empty integer part.
  std::u16string_view integer = d.integer.substr(std::min(d.integer.find_first_not_of(u'0'), d.integer.size()));
  const size_t precision = integer.size() + d.fraction.size();
  if (precision > kMaxDigits || d.fraction.size() > kMaxPlaces) return false;
  TBcd bcd;
  bool zero = true;
  size_t k = 0;
  for (std::u16string_view part : {integer, d.fraction}) {
    for (char16_t c : part) {
      zero = zero && c == u'0';
      SetDigit(bcd, k++, c - u'0');
    }
  }
  // "0" and "-0" still hold one digit.
  bcd.Precision = static_cast<uint8_t>(precision == 0 ? 1 : precision);
  bcd.SignSpecialPlaces = static_cast<uint8_t>(d.fraction.size() | (d.negative && !zero ? kSign : 0));
  // Assigned only on success, so a refused text leaves the caller's value alone.
  value = bcd;
  return true;
}

TBcd StrToBcd(std::u16string_view text) {
  TBcd value;
  if (!TryStrToBcd(text, value)) throw EBcdException(SInvalidBcd, {text});
  return value;
}

String BcdToStr(const TBcd& value) {
  if (!IsNumber(value)) throw EBcdException(SInvalidBcdValue);
  return Text(value, FormatSettings().DecimalSeparator);
}

Currency BcdToCurr(const TBcd& value) {
  Currency result;
  // BcdToStr has already refused records that are no numbers, so a failure here means the range.
  if (!TryStrToCurr(BcdToStr(value), result)) throw EBcdException(SBcdOverflow);
  return result;
}

// A Currency has at most 19 digits, well within a TBcd.
TBcd CurrToBcd(Currency value) { return StrToBcd(CurrToStr(value)); }

}  // namespace vcl
