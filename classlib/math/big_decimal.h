// vq::math::BigDecimal: the library's decimal number, a vq::Number whose value is an
// unscaled big integer times 10^(-scale).
//
// Copies are deep. setScale truncates toward zero when it drops digits. The double
// constructor reads the double's six-fraction-digit form ("C" locale, whatever the
// process's locale), dropping trailing zeros of the fraction but its first digit, so
// 1.0 is 10 at scale 1 and 0.001234 is 1234 at scale 6; NaN and the infinities throw
// vq::Exception "Number Format Exception", as does text the big integer rejects.
// toString of a negative scale writes the digits followed by -scale zeros ("0" for
// zero). compareTo compares by value (1.50 equals 1.5).
//
// Not thread-safe: an object changed by one thread must not be used by another at the
// same time. Nothing here blocks.
#pragma once

#include <cstdint>

#include "classlib/math/big_integer.h"
#include "classlib/number.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::math {

class VQCL_API BigDecimal : public Number {
 public:
  BigDecimal() = default;
  BigDecimal(const BigDecimal& other);
  BigDecimal(const BigInteger& unscaled, int32_t scale);
  explicit BigDecimal(int32_t value);
  explicit BigDecimal(double value);
  ~BigDecimal() override;

  BigDecimal& operator=(const BigDecimal& other);

  // vq::Object and vq::Number.
  // 0 for the same object; vq::CastFailedException for an object that is not a
  // number; else -1, 0 or 1 against the other number's toBigDecimal.
  int32_t compareTo(const Object* other) const override;
  String toString() const override;
  // toBigInteger().longValue(): exact for every integer part.
  int64_t longValue() const override;
  // The decimal text read as a double ("C" locale), rounded to nearest.
  double doubleValue() const override;
  // The value truncated toward zero to an integer.
  BigInteger toBigInteger() const override;
  BigDecimal toBigDecimal() const override;
  // The unscaled value's byte length.
  virtual int32_t getByteLength() const;

  // Brings the value to `scale` digits after the point: more digits multiply the
  // unscaled value by a power of ten; fewer divide it, dropping the remainder.
  void setScale(int32_t scale);
  // This minus other, at the larger of the two scales.
  void subtract(const BigDecimal& other);
  // Reads decimal text "digits[.fraction]" (an optional leading "-") as the double
  // constructor does: trailing zeros of the fraction go, except its first digit.
  void parse(const String& text);

  const BigInteger& getUnscaled() const { return m_unscaled; }
  int32_t getScale() const { return m_scale; }

 private:
  BigInteger m_unscaled;
  int32_t m_scale = 0;
};

}  // namespace vq::math
