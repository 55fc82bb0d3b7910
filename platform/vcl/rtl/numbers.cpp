/*
 * Converts between text and integers, doubles and booleans, and rounds doubles to integers. The
 * Try functions report failure by their result, and the StrTo functions wrap them and raise
 * EConvertError with the text as given. Doubles are read by ReadDouble, which validates the whole
 * text first and computes simple values itself, leaving the others to std::from_chars. The decimal
 * separator comes from the shared FormatSettings at the time of each call, so changing it affects
 * later conversions.
 */
#include "platform/vcl/rtl/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/vcl/rtl/number_text.h"
#include "platform/vcl/rtl/rtl_consts.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {
namespace {

template <class Int>
String IntegerText(Int value) {
  // The longest value, the lowest int64, takes 20 characters.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return String(digits, end);
}

// [+|-]digits within `low`..`high`.
bool ParseInteger(std::u16string_view text, int64_t low, int64_t high, int64_t& value) {
  text = TrimBlanks(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Refuses an empty text and a sign alone, which the loop below would otherwise accept as 0.
  if (i == text.size()) return false;
  // The magnitude may reach 2^63 for the lowest int64.
  const uint64_t limit = negative ? 0 - static_cast<uint64_t>(low) : static_cast<uint64_t>(high);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    const uint64_t digit = static_cast<uint64_t>(text[i] - u'0');
    // Tests before multiplying, so magnitude never passes the limit. With limit 2147483647 and
    // magnitude 214748364, digit 7 gives 214748364 and passes; digit 8 gives 214748363 and fails.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negated as unsigned, so that a magnitude of 2^63 turns into the lowest int64 without signed
  // overflow.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// The power of ten of the first significant digit; only asked of a text with one.
int64_t MagnitudeExponent(const DecimalText& d) {
  // "123.4" gives 2, the power of its leading 1; "0.05" has its first significant digit at index 1
  // of the fraction and gives -2. The exponent is added in both cases.
  size_t first = d.integer.find_first_not_of(u'0');
  if (first != std::u16string_view::npos) return static_cast<int64_t>(d.integer.size() - first - 1) + d.exponent;
  first = d.fraction.find_first_not_of(u'0');
  return -static_cast<int64_t>(first + 1) + d.exponent;
}

// Characters below '0' wrap round to large values, so one comparison checks both ends of the
// range.
bool IsDigit(char16_t c) { return static_cast<char16_t>(c - u'0') <= 9; }

// The powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The text in the "C" form through from_chars, for what the exact path cannot take.
bool ReadThroughFromChars(std::u16string_view text, char16_t separator, double& value) {
  char small[64];
  std::string large;
  char* buffer = small;
  // Only texts over 64 units need the heap.
  if (text.size() > sizeof small) {
    large.resize(text.size());
    buffer = large.data();
  }
  // Narrowing loses nothing: ReadDouble has already checked that the text holds only digits,
  // signs, an exponent letter and the separator, which becomes '.' here.
  for (size_t k = 0; k < text.size(); ++k) buffer[k] = text[k] == separator ? '.' : static_cast<char>(text[k]);
  // from_chars does not accept a leading '+'.
  const char* start = buffer[0] == '+' ? buffer + 1 : buffer;
  const char* const end = buffer + text.size();
  auto [stop, error] = std::from_chars(start, end, value);
  // The same error covers values too large and too small, and `value` is left unset, so the text
  // is scanned again to learn which it was. Any such value lies hundreds of powers of ten from 1,
  // so the sign of its exponent is enough to decide.
  if (error == std::errc::result_out_of_range) {
    DecimalText d;
    ScanDecimal(text, separator, true, d);
    if (MagnitudeExponent(d) > 0) return false;  // past the largest double
    value = d.negative ? -0.0 : 0.0;             // below the smallest one
    return true;
  }
  return error == std::errc() && stop == end;
}

// Reads a decimal text (see number_text.h). One pass checks the grammar and gathers
// the significant digits; when they fit 53 bits and the power of ten is exact, one
// multiplication or division is correctly rounded (Clinger's fast path), which is
// how the texts FloatToStr writes read. Anything else goes through from_chars.
bool ReadDouble(std::u16string_view text, char16_t separator, double& value) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  const size_t n = text.size();
  size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  uint64_t mantissa = 0;  // the significant digits, at most 19
  int significant = 0;
  bool inexact = false;  // digits past the 19th
  int64_t scale = 0;     // the power of ten of the mantissa's last digit
  size_t digits = 0;
  // Adds one digit and keeps the number equal to mantissa * 10^scale: "12.50" gives 1250 and -2.
  // Leading zeros use up none of the 19 places but still move the scale when they are in the
  // fraction, so "0.05" gives 5 and -2.
  auto take = [&](char16_t c, bool fraction) {
    ++digits;
    const auto d = static_cast<uint64_t>(c - u'0');
    if (mantissa == 0 && d == 0) {
      scale -= fraction;
    } else if (significant < 19) {
      // 19 decimal digits always fit in 64 unsigned bits; a 20th might not.
      mantissa = mantissa * 10 + d;
      ++significant;
      scale -= fraction;
    } else {
      // Set even when the dropped digit is a zero; the text then goes to from_chars, which reads
      // all its digits.
      inexact = true;
      scale += !fraction;
    }
  };
  for (; i < n && IsDigit(text[i]); ++i) take(text[i], false);
  if (i < n && text[i] == separator) {
    for (++i; i < n && IsDigit(text[i]); ++i) take(text[i], true);
  }
  // Stops "NaN" and "inf" here, which from_chars would accept.
  if (digits == 0) return false;
  int64_t exponent = 0;
  if (i < n && (text[i] | 0x20) == u'e') {
    bool exponent_negative = false;
    if (++i < n && (text[i] == u'+' || text[i] == u'-')) exponent_negative = text[i++] == u'-';
    if (i == n || !IsDigit(text[i])) return false;
    // The limit is applied at each digit, so the sum cannot overflow, yet the loop still consumes
    // them all for the length check below.
    for (; i < n && IsDigit(text[i]); ++i) exponent = std::min<int64_t>(exponent * 10 + (text[i] - u'0'), kExponentLimit);
    if (exponent_negative) exponent = -exponent;
  }
  if (i != n) return false;
  // Zero is settled before the exponent counts, so "0e99999" is 0 and not out of range.
  // MagnitudeExponent relies on this, as it needs a significant digit.
  if (mantissa == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  const int64_t power = scale + exponent;
  if (!inexact && mantissa <= (uint64_t{1} << 53) && power >= -22 && power <= 22) {
    const auto m = static_cast<double>(mantissa);
    // Divides for negative powers because 10^-2 has no exact double while 10^2 has: "1.25" is 125
    // / 100, rounded once.
    const double v = power < 0 ? m / kExactPowers[-power] : m * kExactPowers[power];
    value = negative ? -v : v;
    return true;
  }
  return ReadThroughFromChars(text, separator, value);
}

}  // namespace

String IntToStr(int32_t value) { return IntegerText(value); }

String IntToStr(int64_t value) { return IntegerText(value); }

bool TryStrToInt(std::u16string_view text, int32_t& value) {
  int64_t wide = 0;
  // Parsed in 64 bits against the 32-bit bounds, so the cast below cannot lose anything; on
  // failure the caller's value stays as it was.
  if (!ParseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), wide)) {
    return false;
  }
  value = static_cast<int32_t>(wide);
  return true;
}

bool TryStrToInt64(std::u16string_view text, int64_t& value) {
  return ParseInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), value);
}

int32_t StrToInt(std::u16string_view text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw EConvertError(SInvalidInteger, {text});
  return value;
}

int64_t StrToInt64(std::u16string_view text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) throw EConvertError(SInvalidInteger, {text});
  return value;
}

bool TryStrToFloat(std::u16string_view text, double& value) {
  return ReadDouble(text, FormatSettings().DecimalSeparator, value);
}

double StrToFloat(std::u16string_view text) {
  double value = 0;
  if (!TryStrToFloat(text, value)) throw EConvertError(SInvalidFloat, {text});
  return value;
}

// Any decimal of up to 15 significant digits survives being read and written again, and the sum of
// 0.1 and 0.2 shows as "0.3". Some doubles need 17 digits, so the text may not read back as the
// identical value.
String FloatToStr(double value) { return FloatToText(value, 15); }

// The pattern runs from the first to the last of '0', '#' and '.'; text outside it is copied. '0'
// demands a digit and '#' allows one, so "0.0#" shows 3.14159 as "3.14" and 2 as "2.0". Without a
// pattern the format comes back unchanged.
String FormatFloat(std::u16string_view format, double value) {
  const size_t first = format.find_first_of(u"0#.");
  if (first == std::u16string_view::npos) return String(format);
  const size_t last = format.find_last_of(u"0#.");
  const std::u16string_view pattern = format.substr(first, last - first + 1);
  const size_t point = pattern.find(u'.');
  const std::u16string_view integer_part = pattern.substr(0, point);
  const std::u16string_view fraction_part =
      point == std::u16string_view::npos ? std::u16string_view() : pattern.substr(point + 1);
  size_t min_integer = 0;
  for (char16_t c : integer_part) min_integer += c == u'0';
  size_t max_fraction = 0;
  size_t min_fraction = 0;
  for (char16_t c : fraction_part) {
    if (c != u'0' && c != u'#') continue;
    ++max_fraction;
    // Records the position of the last '0', so every place before it is required as well: "#.#0"
    // always shows two decimals.
    if (c == u'0') min_fraction = max_fraction;
  }
  if (!std::isfinite(value)) return String(format.substr(0, first)) + FloatToText(value, 15) + String(format.substr(last + 1));

  // Fixed form, correctly rounded to the decimals asked: at most 309 integer digits.
  std::string fixed(330 + max_fraction, '\0');
  // Formats the absolute value; the sign is decided below, once the rounded digits are known.
  auto end = std::to_chars(fixed.data(), fixed.data() + fixed.size(), std::fabs(value), std::chars_format::fixed,
                           static_cast<int>(max_fraction))
                 .ptr;
  std::string_view digits(fixed.data(), static_cast<size_t>(end - fixed.data()));
  std::string_view integer = digits.substr(0, digits.find('.'));
  std::string_view fraction = integer.size() < digits.size() ? digits.substr(integer.size() + 1) : std::string_view();
  while (fraction.size() > min_fraction && fraction.back() == '0') fraction.remove_suffix(1);
  // With no '0' before the point the lone zero is dropped: "#.##" shows 0.5 as ".5" and 0 as an
  // empty text.
  if (integer == "0" && min_integer == 0) integer = {};

  String out(format.substr(0, first));
  // A value that rounds to zero gets no sign: -0.001 under "0.00" is "0.00".
  if (value < 0 && digits.find_first_of("123456789") != std::string_view::npos) out += u'-';
  if (integer.size() < min_integer) out.append(min_integer - integer.size(), u'0');
  out.append(integer.begin(), integer.end());
  // The separator appears only with digits after it, so "0.##" shows 3 as "3".
  if (!fraction.empty()) {
    out += FormatSettings().DecimalSeparator;
    out.append(fraction.begin(), fraction.end());
  }
  out.append(format.substr(last + 1));
  return out;
}

int64_t Round(double value) {
  // Every double in [-2^63, 2^63) rounds to an int64; NaN fails both tests.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) throw EOverflow(SOverflow);
  double floor = std::floor(value);
  double rest = value - floor;  // exact: below 2^52 the spacing is finer than 1/2
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3, which is
  // odd, and gives -2. From 2^52 on rest is 0, so the step up cannot leave the int64 range.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(floor, 2.0) != 0)) floor += 1;
  return static_cast<int64_t>(floor);
}

bool TryStrToBool(std::u16string_view text, bool& value) {
  if (SameText(text, u"True")) {
    value = true;
    return true;
  }
  if (SameText(text, u"False")) {
    value = false;
    return true;
  }
  // A text that is neither word is read as a number, with any nonzero value true: "0.5" is true,
  // "0" is false.
  double number = 0;
  if (!TryStrToFloat(text, number)) return false;
  value = number != 0;
  return true;
}

bool StrToBool(std::u16string_view text) {
  bool value = false;
  if (!TryStrToBool(text, value)) throw EConvertError(SInvalidBoolean, {text});
  return value;
}

}  // namespace vcl
