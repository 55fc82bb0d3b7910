#include "platform/vcl/rtl/currency.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/vcl/rtl/number_text.h"
#include "platform/vcl/rtl/rtl_consts.h"

namespace vcl {
namespace {

using Wide = __int128;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kDecimals = 4;  // Currency::kScale is 10^4

[[noreturn]] void Overflow() { throw EOverflow(SOverflow); }

int64_t Checked(Wide value) {
  if (value > kMax || value < kMin) Overflow();
  return static_cast<int64_t>(value);
}

// The digits of a decimal text as one run: the integer digits, then the fraction's.
class DigitRun {
 public:
  explicit DigitRun(const DecimalText& d) : d_(d) {}
  int64_t size() const { return static_cast<int64_t>(d_.integer.size() + d_.fraction.size()); }
  // 0 outside the run, as the zeros around a number are.
  int operator[](int64_t k) const {
    if (k < 0 || k >= size()) return 0;
    auto i = static_cast<size_t>(k);
    return (i < d_.integer.size() ? d_.integer[i] : d_.fraction[i - d_.integer.size()]) - u'0';
  }

 private:
  const DecimalText& d_;
};

// The text's value in ten-thousandths, rounded half to even on its digits; false past
// the int64 range.
bool DecimalToRaw(const DecimalText& d, int64_t& raw) {
  const DigitRun digits(d);
  // The digits before index `kept` are the whole ten-thousandths; `kept` may lie past
  // the run (the value is scaled up) or before it (the value is below 0.00005).
  const int64_t kept = static_cast<int64_t>(d.integer.size()) + kDecimals + d.exponent;
  const uint64_t limit = d.negative ? uint64_t{1} << 63 : static_cast<uint64_t>(kMax);
  uint64_t magnitude = 0;
  for (int64_t k = 0; k < kept; ++k) {
    const auto digit = static_cast<uint64_t>(digits[k]);
    if (magnitude == 0 && digit == 0) {
      if (k >= digits.size()) break;  // only zeros remain
      continue;
    }
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  const int first_dropped = digits[kept];
  bool rest = false;
  for (int64_t k = std::max<int64_t>(kept + 1, 0); k < digits.size() && !rest; ++k) rest = digits[k] != 0;
  if (first_dropped > 5 || (first_dropped == 5 && (rest || (magnitude & 1) != 0))) {
    if (magnitude == limit) return false;
    ++magnitude;
  }
  raw = d.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace

Currency::Currency(double value) {
  if (!std::isfinite(value)) Overflow();
  // value = mantissa * 2^exponent exactly, so the ten-thousandths are exact before
  // the one rounding.
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  const auto mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  // A non-zero mantissa is at least 2^52, so with no fraction bits left the value is
  // past 2^52 and its ten-thousandths past 2^63.
  if (exponent >= 0) Overflow();
  const Wide scaled = static_cast<Wide>(mantissa) * kScale;  // below 2^67
  const int shift = -exponent;
  if (shift >= 100) {  // |value| below 2^-40: far below half a ten-thousandth
    raw_ = 0;
    return;
  }
  Wide quotient = scaled >> shift;  // floor
  const Wide remainder = scaled - (quotient << shift);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  raw_ = Checked(quotient);
}

Currency Currency::FromInteger(int64_t value) { return FromRaw(Checked(static_cast<Wide>(value) * kScale)); }

Currency operator+(Currency a, Currency b) { return Currency::FromRaw(Checked(static_cast<Wide>(a.raw_) + b.raw_)); }

Currency operator-(Currency a, Currency b) { return Currency::FromRaw(Checked(static_cast<Wide>(a.raw_) - b.raw_)); }

Currency operator*(Currency a, Currency b) {
  const Wide product = static_cast<Wide>(a.raw_) * b.raw_;
  Wide quotient = product / Currency::kScale;  // toward zero
  const Wide remainder = product % Currency::kScale;
  const Wide away = remainder < 0 ? -remainder : remainder;
  if (away > Currency::kScale / 2 || (away == Currency::kScale / 2 && (quotient & 1) != 0)) {
    quotient += product < 0 ? -1 : 1;
  }
  return Currency::FromRaw(Checked(quotient));
}

Currency Currency::operator-() const { return FromRaw(Checked(-static_cast<Wide>(raw_))); }

String CurrToStr(Currency value) {
  const int64_t raw = value.Raw();
  uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  String out;
  if (raw < 0) out += u'-';
  const auto units = static_cast<uint64_t>(Currency::kScale);
  char whole[24];
  char* whole_end = std::to_chars(whole, whole + sizeof whole, magnitude / units).ptr;
  out.append(static_cast<char*>(whole), whole_end);
  uint64_t fraction = magnitude % units;
  if (fraction != 0) {
    out += FormatSettings().DecimalSeparator;
    for (uint64_t place = units / 10; fraction != 0; place /= 10) {
      out += static_cast<char16_t>(u'0' + fraction / place);
      fraction %= place;
    }
  }
  return out;
}

bool TryStrToCurr(std::u16string_view text, Currency& value) {
  DecimalText d;
  int64_t raw = 0;
  if (!ScanDecimal(text, FormatSettings().DecimalSeparator, true, d) || !DecimalToRaw(d, raw)) return false;
  value = Currency::FromRaw(raw);
  return true;
}

Currency StrToCurr(std::u16string_view text) {
  Currency value;
  if (!TryStrToCurr(text, value)) throw EConvertError(SInvalidCurrency, {text});
  return value;
}

}  // namespace vcl
