/*
 * Checks BigDecimal in two ways: random values against independent oracles (int64_t arithmetic for
 * setScale, snprintf for the double constructor), and tables of worked cases for parsing, text,
 * scaling and comparison. Small helpers convert between std::string and the library's String, so
 * results compare as plain characters. The generators have fixed seeds, so a failing round comes
 * back on the next run. The last test repeats a conversion under a locale with a decimal comma.
 */
#include "classlib/math/big_decimal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "classlib/exceptions.h"
#include "classlib/integer32.h"
#include "classlib/math/big_integer.h"
#include "classlib/string.h"
#include "classlib/testing/decimal_comma_locale.h"

namespace {

using vq::String;
using vq::math::BigDecimal;
using vq::math::BigInteger;

String wide(const std::string& s) {
  std::u16string w(s.begin(), s.end());
  return String(w.data(), static_cast<int32_t>(w.size()));
}

// Each UTF-16 unit is cut down to a char, which loses nothing for the ASCII digits, signs and
// messages compared here.
std::string narrow(const String& s) {
  std::string out;
  const char16_t* d = s.getData();
  for (int32_t i = 0; i < s.getLength(); ++i) out.push_back(static_cast<char>(d[i]));
  return out;
}

std::string text(const vq::Object& o) { return narrow(o.toString()); }

BigDecimal dec(int64_t unscaled, int32_t scale) { return BigDecimal(BigInteger(unscaled), scale); }

// The six-digit "%f" form with trailing fraction zeros dropped but the first kept;
// a zero loses its minus sign.
std::string sixDigitOracle(double d) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%f", d);
  std::string s(buf);
  while (s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  // "-0.0" holds nothing but sign, zeros and point, so its minus goes: the unscaled BigInteger
  // cannot keep a sign on zero. -1e-7 takes this path too.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

TEST(BigDecimalPropertyTest, SetScaleTruncatesTowardZero) {
  std::mt19937_64 rng(42);
  const int64_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  for (int round = 0; round < 3000; ++round) {
    // The modulus is odd, so the range is symmetric: -10^12 to 10^12, both included.
    const int64_t unscaled = static_cast<int64_t>(rng() % 2000000000001ull) - 1000000000000;
    const int32_t from = static_cast<int32_t>(rng() % 8);
    const int32_t to = static_cast<int32_t>(rng() % 8);
    BigDecimal d = dec(unscaled, from);
    d.setScale(to);
    // C++ division truncates toward zero: the oracle.
    const int64_t expected = to >= from ? unscaled * powers[to - from] : unscaled / powers[from - to];
    ASSERT_EQ(d.getUnscaled().longValue(), expected) << unscaled << " scale " << from << " -> " << to;
    ASSERT_EQ(d.getScale(), to);
    // Starts from a fresh number because d has already lost digits in the setScale above.
    ASSERT_EQ(dec(unscaled, from).toBigInteger().longValue(), unscaled / powers[from]);
  }
}

TEST(BigDecimalPropertyTest, DoubleConstructorReadsTheSixDigitForm) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> small(-1000.0, 1000.0);
  std::uniform_int_distribution<int> exponent(-30, 60);
  for (int round = 0; round < 3000; ++round) {
    // Odd rounds stay within 1000 either side of zero; even rounds are scaled by 2^-30 to 2^60,
    // from values near the sixth fraction digit up to about 1e21.
    double d = round % 2 ? small(rng) : std::ldexp(small(rng), exponent(rng));
    if (round % 7 == 0) d = std::round(d * 1000.0) / 1000.0;  // short fractions
    const BigDecimal b(d);
    ASSERT_EQ(text(b), sixDigitOracle(d)) << d;
  }
  // Fixed extremes: both zeros, values that vanish at six digits, one close to the rounding edge
  // (5e-7), and the longest integer parts a double can have.
  for (double d : {0.0, -0.0, 1.0, 0.5, -0.5, 1e-7, -1e-7, 5e-7, 1e300, -1.7976931348623157e308,
                   std::numeric_limits<double>::denorm_min()}) {
    EXPECT_EQ(text(BigDecimal(d)), sixDigitOracle(d)) << d;
  }
}

TEST(BigDecimalTest, DoubleConstructorEdgeCases) {
  struct Case {
    double value;
    int64_t unscaled;
    int32_t scale;
    const char* text;
  };
  // Whole values have scale 1, not 0, because parse keeps the first fraction digit: 123456.0 is
  // 1234560 at scale 1.
  const Case cases[] = {{0.0, 0, 1, "0.0"},          {0.001234, 1234, 6, "0.001234"}, {1.0, 10, 1, "1.0"},
                        {1.25, 125, 2, "1.25"},       {-0.5, -5, 1, "-0.5"},          {-2.7, -27, 1, "-2.7"},
                        {123456.0, 1234560, 1, "123456.0"}};
  for (const Case& c : cases) {
    const BigDecimal b(c.value);
    EXPECT_EQ(b.getUnscaled().longValue(), c.unscaled) << c.value;
    EXPECT_EQ(b.getScale(), c.scale) << c.value;
    EXPECT_EQ(text(b), c.text) << c.value;
  }
}

TEST(BigDecimalTest, NotANumberAndInfinitiesAreRefused) {
  for (double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    try {
      BigDecimal b(d);
      // Reached only if the constructor returns. ADD_FAILURE does not end the test, so the
      // remaining values are still tried.
      ADD_FAILURE() << "accepted " << d;
    } catch (const vq::Exception& e) {
      EXPECT_EQ(narrow(e.getDescription()), "Number Format Exception");
    }
  }
}

TEST(BigDecimalTest, ParseRefusesJunk) {
  for (const char* junk : {"", ".", "-", "1.2.3", "abc", "1,5", "1e5", " 1.5", "1.-5", "--1.0"}) {
    // Starting from 7 makes a half-finished parse visible: digits or scale stored before the throw
    // would change the text checked at the end of the loop.
    BigDecimal b(dec(7, 0));
    try {
      b.parse(wide(junk));
      ADD_FAILURE() << "accepted \"" << junk << "\"";
    } catch (const vq::Exception& e) {
      EXPECT_EQ(narrow(e.getDescription()), "Number Format Exception") << junk;
    }
    EXPECT_EQ(text(b), "7") << junk;  // unchanged
  }
  // One object takes all three texts, which also shows that each parse replaces both the digits
  // and the scale of the one before.
  BigDecimal b;
  b.parse(wide("-12.3400"));
  EXPECT_EQ(text(b), "-12.34");
  b.parse(wide("5."));
  EXPECT_EQ(text(b), "5");
  b.parse(wide("5.000"));
  EXPECT_EQ(text(b), "5.0");
}

TEST(BigDecimalTest, ToString) {
  struct Case {
    int64_t unscaled;
    int32_t scale;
    const char* text;
  };
  // The rows reach each branch of toString: negative scale, point inside the digits, and zeros in
  // front. 123 at scale 3 is the boundary, where "0." is followed by no filler zeros.
  const Case cases[] = {{1234567, 3, "1234.567"}, {5, 3, "0.005"},   {-15, 1, "-1.5"}, {0, 2, "0.00"},
                        {7, 0, "7"},              {-7, 3, "-0.007"}, {0, 0, "0"},      {12, -3, "12000"},
                        {-12, -1, "-120"},        {0, -2, "0"},      {123, 3, "0.123"}};
  for (const Case& c : cases) EXPECT_EQ(text(dec(c.unscaled, c.scale)), c.text) << c.unscaled << "e-" << c.scale;
}

TEST(BigDecimalTest, SetScaleAndConversions) {
  BigDecimal d(1.25);
  d.setScale(1);
  EXPECT_EQ(text(d), "1.2");
  BigDecimal e(1.25);
  e.setScale(4);
  EXPECT_EQ(text(e), "1.2500");
  BigDecimal f = dec(-125, 2);
  f.setScale(1);
  EXPECT_EQ(text(f), "-1.2");  // toward zero, not down

  // Dropping far more digits than there are is quick and gives zero.
  BigDecimal tiny = dec(-123456789, 2000000000);
  // The unscaled value has 4 bytes, so dropping more than 4 * 3 + 1 = 13 digits gives zero at
  // once, without computing 10^2000000000.
  tiny.setScale(0);
  EXPECT_EQ(text(tiny), "0");
  // 999 has two bytes and loses three digits, below the shortcut's limit of 7, so this zero comes
  // from a real division.
  BigDecimal edge = dec(999, 3);
  edge.setScale(0);
  EXPECT_EQ(text(edge), "0");
  BigDecimal big = dec(-1000, 3);
  big.setScale(0);
  EXPECT_EQ(text(big), "-1");

  EXPECT_EQ(text(BigDecimal(-2.7).toBigInteger()), "-2");
  EXPECT_EQ(BigDecimal(2.9).longValue(), 2);
  EXPECT_EQ(BigDecimal(1.25).doubleValue(), 1.25);
  // 10^400, beyond the double range; the scales below bring it to overflow, underflow and an
  // ordinary 10^10.
  const BigInteger huge(wide("1" + std::string(400, '0')), 10);
  EXPECT_EQ(BigDecimal(huge, 0).doubleValue(), HUGE_VAL);
  EXPECT_EQ(BigDecimal(huge, 800).doubleValue(), 0.0);  // 1e-400 underflows to zero
  EXPECT_EQ(BigDecimal(huge, 390).doubleValue(), 1e10);
  // Mended: longValue is exact beyond 2^53.
  const BigDecimal large(BigInteger(wide("1234567890123456789"), 10), 0);
  EXPECT_EQ(large.longValue(), 1234567890123456789);
  // The unscaled value is above the int64_t maximum, so the answer is right only if the last digit
  // is divided off before narrowing.
  const BigDecimal largeFraction(BigInteger(wide("12345678901234567891"), 10), 1);
  EXPECT_EQ(largeFraction.longValue(), 1234567890123456789);
  // 1234 is 0x04D2, two bytes; the scale adds nothing to the length.
  EXPECT_EQ(dec(1234, 6).getByteLength(), 2);
  EXPECT_EQ(text(BigDecimal(42)), "42");
  EXPECT_EQ(text(BigDecimal()), "0");
}

TEST(BigDecimalTest, CompareTo) {
  const vq::Integer32 one(1);
  const BigDecimal half(0.5);
  EXPECT_EQ(half.compareTo(&one), -1);
  const BigDecimal twoPointFive(2.5);
  const BigDecimal onePointFifty = dec(150, 2);
  // 250 at scale 2 meets 25 at scale 1, so equality depends on bringing both to one scale.
  EXPECT_EQ(dec(250, 2).compareTo(&twoPointFive), 0);
  EXPECT_EQ(dec(15, 1).compareTo(&onePointFifty), 0);
  EXPECT_EQ(dec(-1, 0).compareTo(&half), -1);
  EXPECT_EQ(dec(3, 0).compareTo(&half), 1);
  EXPECT_EQ(half.compareTo(&half), 0);
  EXPECT_TRUE(dec(250, 2).equals(&twoPointFive));
  // The text looks numeric, but a String is not a vq::Number, so the cast decides and not the
  // content.
  const String notANumber(u"0.5");
  EXPECT_THROW(half.compareTo(&notANumber), vq::CastFailedException);
  EXPECT_THROW(half.compareTo(nullptr), vq::CastFailedException);
  BigDecimal x = dec(15, 1);
  // 15 at scale 1 becomes 150 at scale 2, and 150 - 275 = -125.
  x.subtract(dec(275, 2));
  EXPECT_EQ(text(x), "-1.25");
}

// Mended: the decimal point and the reading stay "C" whatever the process locale.
TEST(BigDecimalTest, IgnoresTheProcessLocale) {
  vq::testing::DecimalCommaLocale german;
  // A non-empty answer from enter skips the test and is shown as the reason.
  std::string missing = german.enter();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const BigDecimal b(1.25);
  EXPECT_EQ(text(b), "1.25");
  EXPECT_EQ(b.doubleValue(), 1.25);
}

}  // namespace
