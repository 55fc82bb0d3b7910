/*
 * Keeps a decimal as an unscaled big integer paired with a count of fraction digits, so 1234 at
 * scale 6 stands for 0.001234. Text and doubles both enter through parse, which takes out the
 * point and hands the bare digits to BigInteger. Bringing two numbers to a common scale, or one
 * down to an integer, goes through setScale, which changes its object in place, so the const
 * methods that need it work on a copy. compareTo takes the sign of a difference, and doubleValue
 * reads back the text that toString writes.
 */
#include "classlib/math/big_decimal.h"

#include <charconv>
#include <cmath>
#include <string>

#include "classlib/exception.h"

namespace vq::math {

namespace {

[[noreturn]] void throwFormat() { throw Exception(String(u"Number Format Exception")); }

// 10^n as a big integer.
BigInteger powerOfTen(int64_t n) {
  // pow overwrites its object, so the base 10 turns into the result. A negative n would make pow
  // throw.
  BigInteger result(10);
  result.pow(BigInteger(n));
  return result;
}

}  // namespace

BigDecimal::BigDecimal(const BigDecimal& other)
    : Number(other), m_unscaled(other.m_unscaled), m_scale(other.m_scale) {}

BigDecimal::BigDecimal(const BigInteger& unscaled, int32_t scale) : m_unscaled(unscaled), m_scale(scale) {}

BigDecimal::BigDecimal(int32_t value) : m_unscaled(value) {}

BigDecimal::BigDecimal(double value) {
  if (!std::isfinite(value)) throwFormat();
  // "%lf" in the "C" locale: six fraction digits, correctly rounded.
  char buffer[400];
  // The longest text is a sign, 309 integer digits, the point and six fraction digits, 317
  // characters, so the buffer is large enough for every finite double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  std::u16string wide(buffer, result.ptr);
  parse(String(wide.data(), static_cast<int32_t>(wide.size())));
}

BigDecimal::~BigDecimal() = default;

BigDecimal& BigDecimal::operator=(const BigDecimal& other) {
  m_unscaled = other.m_unscaled;
  m_scale = other.m_scale;
  return *this;
}

void BigDecimal::parse(const String& text) {
  const int32_t length = text.getLength();
  const char16_t* chars = length > 0 ? text.getData() : u"";
  int32_t point = -1;
  for (int32_t i = 0; i < length; ++i) {
    if (chars[i] == u'.') {
      point = i;
      break;
    }
  }
  std::u16string digits;
  int32_t scale = 0;
  if (point < 0) {
    digits.assign(chars, static_cast<size_t>(length));
  } else {
    digits.assign(chars, static_cast<size_t>(point));
    int32_t end = length;
    while (end > point + 2 && chars[end - 1] == u'0') --end;
    // For "1.2500" the point is at 1 and end stops at 4, giving scale 2 and digits "125". For "5."
    // end is the length, 2, and the scale is 0.
    scale = end - point - 1;
    digits.append(chars + point + 1, static_cast<size_t>(scale));
  }
  // The members change only after BigInteger has accepted the digits, so a refused text leaves the
  // old value in place. A second point or a misplaced minus is still among the digits and is
  // refused here.
  BigInteger unscaled(String(digits.data(), static_cast<int32_t>(digits.size())), 10);
  m_unscaled = std::move(unscaled);
  m_scale = scale;
}

int32_t BigDecimal::compareTo(const Object* other) const {
  if (other == this) return 0;
  const BigDecimal theirs = asNumber(other).toBigDecimal();
  BigDecimal d(*this);
  d.subtract(theirs);
  if (d.m_unscaled.isZero()) return 0;
  return d.m_unscaled.isNegative() ? -1 : 1;
}

String BigDecimal::toString() const {
  BigInteger magnitude(m_unscaled);
  // The sign goes by assigning the number its own bytes as a positive value; assign copies them
  // before it releases the old storage.
  if (magnitude.isNegative()) magnitude.assign(magnitude.getBytes(), magnitude.getByteLength(), false);
  const String digitsText = magnitude.toString(10);
  const char16_t* t = digitsText.getData();
  const int64_t n = digitsText.getLength();
  const int64_t s = m_scale;
  std::u16string out;
  if (m_unscaled.isNegative()) out.push_back(u'-');
  if (s < 0) {
    out.append(t, static_cast<size_t>(n));
    if (!m_unscaled.isZero()) out.append(static_cast<size_t>(-s), u'0');
  } else if (s < n) {
    // 1234567 at scale 3 has n = 7, so four digits precede the point and three follow it.
    out.append(t, static_cast<size_t>(n - s));
    if (s > 0) {
      out.push_back(u'.');
      out.append(t + (n - s), static_cast<size_t>(s));
    }
  } else {
    out.append(u"0.");
    // 5 at scale 3 has n = 1 and needs two filler zeros: "0.005".
    out.append(static_cast<size_t>(s - n), u'0');
    out.append(t, static_cast<size_t>(n));
  }
  return String(out.data(), static_cast<int32_t>(out.size()));
}

int64_t BigDecimal::longValue() const { return toBigInteger().longValue(); }

double BigDecimal::doubleValue() const {
  const String text = toString();
  const char16_t* chars = text.getData();
  std::string narrow(static_cast<size_t>(text.getLength()), '\0');
  for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<char>(chars[i]);
  double value = 0.0;
  const auto result = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the double range: overflow when there is an integer part, else underflow.
    const bool negative = narrow[0] == '-';
    const bool whole = narrow[negative ? 1 : 0] != '0';
    const double magnitude = whole ? HUGE_VAL : 0.0;
    return negative ? -magnitude : magnitude;
  }
  return result.ec == std::errc() ? value : 0.0;
}

BigInteger BigDecimal::toBigInteger() const {
  BigDecimal copy(*this);
  copy.setScale(0);
  return copy.m_unscaled;
}

BigDecimal BigDecimal::toBigDecimal() const { return *this; }

int32_t BigDecimal::getByteLength() const { return m_unscaled.getByteLength(); }

void BigDecimal::setScale(int32_t scale) {
  if (scale == m_scale) return;
  // Taken in 64 bits because the difference of two int32_t scales can exceed 32 bits.
  const int64_t difference = static_cast<int64_t>(scale) - m_scale;
  if (difference > 0) {
    m_unscaled.multiply(powerOfTen(difference));
  } else if (-difference > static_cast<int64_t>(m_unscaled.getByteLength()) * 3 + 1) {
    // 10^k above 256^bytes: every digit goes, without building the power.
    m_unscaled = BigInteger();
  } else {
    BigInteger remainder;
    // The quotient truncates toward zero: -125 brought from scale 2 to 1 is -125 / 10 = -12, and
    // the remainder -5 is dropped.
    m_unscaled.divide(powerOfTen(-difference), remainder);
  }
  m_scale = scale;
}

void BigDecimal::subtract(const BigDecimal& other) {
  if (other.m_scale > m_scale) {
    setScale(other.m_scale);
    m_unscaled.subtract(other.m_unscaled);
  } else if (other.m_scale < m_scale) {
    // other is const, so a copy of it is rescaled when it has fewer fraction digits; in the
    // opposite case this number is rescaled itself.
    BigDecimal theirs(other);
    theirs.setScale(m_scale);
    m_unscaled.subtract(theirs.m_unscaled);
  } else {
    m_unscaled.subtract(other.m_unscaled);
  }
}

}  // namespace vq::math
