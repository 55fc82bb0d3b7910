// Currency: the framework's fixed-point number, a 64-bit count of ten-thousandths.
//
// From a double it rounds half to even on the double's exact value; from text
// (StrToCurr) half to even on the decimal digits, so "1.23455" is 1.2346 although the
// double 1.23455 lies below it. Sums, differences and products that leave the int64
// range raise EOverflow instead of wrapping, as does a double or an integer past it.
// Texts use FormatSettings' DecimalSeparator; StrToCurr takes the number texts of
// StrToFloat and raises EConvertError for others or past the range. A value type.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "platform/vcl/rtl/types.h"

namespace vcl {

class Currency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Currency() = default;
  explicit Currency(double value);
  template <detail::NumberInteger T>
  explicit Currency(T value) : Currency(FromInteger(static_cast<int64_t>(value))) {
    static_assert(sizeof(T) < 8 || std::is_signed_v<T>, "64-bit unsigned integers are not taken");
  }

  // The stored count of ten-thousandths.
  static constexpr Currency FromRaw(int64_t raw) {
    Currency c;
    c.raw_ = raw;
    return c;
  }
  constexpr int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }

  friend Currency operator+(Currency a, Currency b);
  friend Currency operator-(Currency a, Currency b);
  friend Currency operator*(Currency a, Currency b);
  Currency operator-() const;
  Currency& operator+=(Currency b) { return *this = *this + b; }
  Currency& operator-=(Currency b) { return *this = *this - b; }
  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr auto operator<=>(Currency a, Currency b) = default;

 private:
  static Currency FromInteger(int64_t value);

  int64_t raw_ = 0;
};

// Up to four decimals, without trailing zeros ("1.5", "-0.0001").
String CurrToStr(Currency value);
Currency StrToCurr(std::u16string_view text);
bool TryStrToCurr(std::u16string_view text, Currency& value);

}  // namespace vcl
