/*
 * Splits decimal texts into sign, digit runs and exponent without computing a value, and writes
 * doubles as text. ScanDecimal moves one index through the trimmed text and succeeds only if the
 * index reaches the end. FloatToText lets std::to_chars do the rounding and then rewrites its
 * output, taking the decimal separator from FormatSettings at each call.
 */
#include "platform/vcl/rtl/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/vcl/rtl/format_settings.h"

namespace vcl {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Returns the run of digits at i, maybe empty, and leaves i on the first character after it.
std::u16string_view Digits(std::u16string_view text, size_t& i) {
  size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return text.substr(start, i - start);
}

}  // namespace

std::u16string_view TrimBlanks(std::u16string_view text) {
  size_t begin = text.find_first_not_of(u' ');
  // Needed because substr would throw when given npos as its start.
  if (begin == std::u16string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(u' ') - begin + 1);
}

// The digit runs in `out` are views into `text`, which must outlive them. On false, `out` may be
// partly filled. "-1.5e3" gives negative, "1", "5" and exponent 3.
bool ScanDecimal(std::u16string_view text, char16_t separator, bool exponent_allowed, DecimalText& out) {
  text = TrimBlanks(text);
  out = DecimalText();
  size_t i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) out.negative = text[i++] == u'-';
  out.integer = Digits(text, i);
  if (i < text.size() && text[i] == separator) {
    ++i;
    out.fraction = Digits(text, i);
  }
  // Either side of the separator may be empty, so "5." and ".5" pass while "." fails.
  if (out.integer.empty() && out.fraction.empty()) return false;
  if (exponent_allowed && i < text.size() && (text[i] == u'E' || text[i] == u'e')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    std::u16string_view digits = Digits(text, i);
    if (digits.empty()) return false;
    for (char16_t d : digits) {
      out.exponent = out.exponent * 10 + (d - u'0');
      // Clamping at each step keeps the product small. Leaving early is fine for the final length
      // check, as i is already past all the digits.
      if (out.exponent > kExponentLimit) {
        out.exponent = kExponentLimit;
        break;
      }
    }
    if (negative) out.exponent = -out.exponent;
  }
  return i == text.size();
}

String FloatToText(double value, int digits) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value < 0 ? u"-INF" : u"INF";
  // Also catches negative zero, which therefore loses its sign.
  if (value == 0) return u"0";
  // The general form rounds to `digits` significant digits, drops trailing zeros and
  // picks fixed or exponent by the rounded value's exponent X: fixed for
  // -4 <= X < digits. Only X = -5 still has to become fixed here, and the exponent
  // is written in the framework's way ("E20", "E-6").
  char general[48];
  const char* end =
      std::to_chars(general, general + sizeof general, value, std::chars_format::general, digits).ptr;
  const char* e = std::find(static_cast<const char*>(general), end, 'e');
  const char16_t separator = FormatSettings().DecimalSeparator;
  char16_t out[64];
  int n = 0;
  auto append = [&](const char* from, const char* to) {  // the separator for the point
    for (const char* q = from; q != to; ++q) out[n++] = *q == '.' ? separator : static_cast<char16_t>(*q);
  };
  if (e == end) {
    append(general, end);
    return String(out, static_cast<size_t>(n));
  }
  int exponent = 0;
  // from_chars refuses a leading '+', so it is stepped over; a '-' is read as part of the number.
  std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
  const char* mantissa = general;
  if (*mantissa == '-') out[n++] = static_cast<char16_t>(*mantissa++);
  // -1.25e-05 becomes "-0.0000125": the sign has been written, then come "0", the separator, four
  // zeros and the mantissa's digits without their point.
  if (exponent == -5) {
    out[n++] = u'0';
    out[n++] = separator;
    for (int z = 0; z < 4; ++z) out[n++] = u'0';
    for (const char* q = mantissa; q != e; ++q) {
      if (*q != '.') out[n++] = static_cast<char16_t>(*q);
    }
    return String(out, static_cast<size_t>(n));
  }
  append(mantissa, e);
  out[n++] = u'E';
  if (exponent < 0) out[n++] = u'-';
  char magnitude[8];
  // Writing the exponent anew drops the padding zero of to_chars: "1e-06" becomes "1E-6".
  const char* magnitude_end = std::to_chars(magnitude, magnitude + sizeof magnitude, exponent < 0 ? -exponent : exponent).ptr;
  append(magnitude, magnitude_end);
  return String(out, static_cast<size_t>(n));
}

}  // namespace vcl
