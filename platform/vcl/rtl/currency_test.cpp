/*
 * Checks Currency against its raw count of ten-thousandths, which shows rounding exactly where a
 * double would blur it. Text and double input are tested apart because they round on different
 * values: the decimal digits as written, and the exact binary value. The rest covers writing, the
 * limits of the range and the arithmetic, which must raise rather than wrap.
 */
#include "platform/vcl/rtl/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/scoped_format_settings.h"

namespace vcl {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(StrToCurrTest, RoundsHalfToEvenOnTheDecimalDigits) {
  struct Case {
    const char16_t* text;
    int64_t raw;
  };
  // "1.23455" keeps 1 + 4 digits, 12345, and drops a lone 5; the odd 12345 goes up. An exponent
  // moves that cut: "12.5e-3" keeps 2 + 4 - 3 = 3 digits, which gives 125.
  const Case cases[] = {
      {u"1.23455", 12346},   // exactly half, odd last digit: up
      {u"1.23445", 12344},   // exactly half, even last digit: down
      {u"-1.23455", -12346},
      {u"1.234451", 12345},  // past half
      {u"0.00005", 0},
      {u"0.00015", 2},
      {u"0.000049999", 0},
      {u"1.5", 15000},
      {u" 2 ", 20000},
      {u"1e2", 1000000},
      {u"12.5e-3", 125},
      {u"1.5E-10", 0},
      {u"922337203685477.5807", kMax},
      {u"-922337203685477.5808", kMin},
      {u"922337203685477.58074", kMax},
      {u"0000000000000000000000001", 10000},
      {u"0.00000000000000000000000000000000000000001", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToCurr(c.text).Raw(), c.raw) << std::u16string(c.text).size();
}

TEST(StrToCurrTest, RefusesTextsOutsideTheRange) {
  // "922337203685477.58075" fails only through rounding: the digits kept are exactly kMax, which
  // is odd, so the half would carry it one past the limit. "1e15" is 10^19 ten-thousandths.
  for (const char16_t* text : {u"922337203685477.5808", u"922337203685477.58075", u"-922337203685477.5809",
                               u"1e15", u"1e999999999", u"abc", u"", u"1,5", u"NaN", u"-"}) {
    EXPECT_THROW(StrToCurr(text), EConvertError) << std::u16string(text).size();
    Currency value;
    EXPECT_FALSE(TryStrToCurr(text, value));
  }
}

TEST(CurrToStrTest, WritesUpToFourDecimals) {
  struct Case {
    int64_t raw;
    const char16_t* text;
  };
  // Zeros inside the fraction stay and those at its end go: raw 10 is written as "0.001". kMin has
  // no positive int64 counterpart, so its magnitude must be taken unsigned.
  const Case cases[] = {{15000, u"1.5"},       {-1, u"-0.0001"}, {0, u"0"},          {1000000, u"100"},
                        {12345, u"1.2345"},    {10, u"0.001"},   {kMax, u"922337203685477.5807"},
                        {kMin, u"-922337203685477.5808"}};
  for (const auto& c : cases) EXPECT_EQ(CurrToStr(Currency::FromRaw(c.raw)), c.text) << c.raw;
  testing::ScopedFormatSettings keep;
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(CurrToStr(Currency(1.5)), u"1,5");
  EXPECT_EQ(StrToCurr(u"1,5").Raw(), 15000);
}

TEST(CurrencyTest, FromDoubleRoundsHalfToEvenOnTheExactValue) {
  struct Case {
    double value;
    int64_t raw;
  };
  // -0.03125 is -312.5 ten-thousandths. The shift floors it to -313 with a remainder of exactly
  // half, and the odd quotient moves up to -312, the mirror of the positive case.
  const Case cases[] = {
      {1.5, 15000},
      {-0.0001, -1},
      {0.03125, 312},    // 312.5 ten-thousandths exactly: to even
      {0.09375, 938},    // 937.5: to even
      {-0.03125, -312},
      {1.23445, 12345},  // the double lies just above 1.23445 (the text rounds to 12344)
      {0.00015, 1},      // and this one just below 0.00015 (the text rounds to 2)
      {0.00005, 1},      // and this one just above 0.00005
      {1e-300, 0},
      {922337203685477.0, 9223372036854770000},
  };
  for (const auto& c : cases) EXPECT_EQ(Currency(c.value).Raw(), c.raw) << c.value;
  EXPECT_EQ(Currency(5).Raw(), 50000);
  EXPECT_EQ(Currency(-922337203685477LL).Raw(), -9223372036854770000);
  EXPECT_DOUBLE_EQ(Currency::FromRaw(15000).ToDouble(), 1.5);
}

TEST(CurrencyTest, ArithmeticRaisesInsteadOfWrapping) {
  struct Case {
    const char* name;
    // Held as a function so that the exception arises inside EXPECT_THROW, not while the table is
    // built.
    std::function<Currency()> compute;
  };
  // The negation fails because 2^63 is one more than kMax.
  const Case overflows[] = {
      {"sum past the top", [] { return Currency::FromRaw(kMax) + Currency::FromRaw(1); }},
      {"sum past the bottom", [] { return Currency::FromRaw(kMin) + Currency::FromRaw(-1); }},
      {"difference", [] { return Currency::FromRaw(kMin) - Currency::FromRaw(1); }},
      {"product", [] { return Currency(1000000000) * Currency(1000000000); }},
      {"negation of the lowest", [] { return -Currency::FromRaw(kMin); }},
      {"double past the range", [] { return Currency(1e15); }},
      {"infinity", [] { return Currency(std::numeric_limits<double>::infinity()); }},
      {"NaN", [] { return Currency(std::nan("")); }},
      {"integer past the range", [] { return Currency(922337203685478LL); }},
  };
  for (const auto& c : overflows) EXPECT_THROW(c.compute(), EOverflow) << c.name;

  EXPECT_EQ((Currency(1.5) + Currency(2.25)).Raw(), 37500);
  EXPECT_EQ((Currency(1.5) - Currency(2.25)).Raw(), -7500);
  EXPECT_EQ((Currency(1.5) * Currency(2.25)).Raw(), 33750);
  EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(5000)).Raw(), 0) << "0.00005 rounds to even 0";
  EXPECT_EQ((Currency::FromRaw(3) * Currency::FromRaw(5000)).Raw(), 2) << "0.00015 rounds to even 0.0002";
  // The raw product is -15000: the quotient truncates to -1 with half left over, and being odd it
  // moves away from zero to -2.
  EXPECT_EQ((Currency::FromRaw(-3) * Currency::FromRaw(5000)).Raw(), -2);
  // The raw factors multiply to about 9.2 * 10^20, beyond int64, although the scaled result fits.
  // The intermediate product therefore has to be wider.
  EXPECT_EQ((Currency(3037000) * Currency(3037000)).Raw(), 92233690000000000);
  // One ten-thousandth apart, the smallest difference a Currency can hold.
  EXPECT_LT(Currency(1), Currency(1.0001));
}

}  // namespace
}  // namespace vcl
