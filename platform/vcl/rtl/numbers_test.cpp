/*
 * Pins down the text conversions and rounding of numbers.h through tables of inputs with their
 * expected results. The larger tests loop over such a table, or over texts that must be refused,
 * and name the failing entry by its value or by the length of its text. StrToFloat is also
 * compared with std::from_chars over fixed and generated texts, and with FloatToStr by a round
 * trip. The separator test is the one that changes the shared format settings; the other tests
 * rely on the decimal point.
 */
#include "platform/vcl/rtl/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/scoped_format_settings.h"

namespace vcl {
namespace {

using testing::ScopedFormatSettings;

// The value is cut to 15 significant digits before the form is chosen, and the digits that remain
// lose their trailing zeros: 12345678901234567.0 has 17 digits and becomes 1.23456789012346E16.
// Negative zero is written without a sign, and the infinities and NaN get words that StrToFloat
// does not read back.
TEST(FloatToStrTest, FifteenDigitsFixedOrExponent) {
  struct Case {
    double value;
    const char16_t* text;
  };
  const Case cases[] = {
      {1.5, u"1.5"},
      {1.0 / 3, u"0.333333333333333"},
      {123456789012345.0, u"123456789012345"},
      {1e15, u"1E15"},
      {0.00001, u"0.00001"},
      {1e-6, u"1E-6"},
      {-2.5e20, u"-2.5E20"},
      {0, u"0"},
      {-0.0, u"0"},
      {0.1, u"0.1"},
      {100, u"100"},
      {-0.000015, u"-0.000015"},
      {2.0 / 3, u"0.666666666666667"},
      {999999999999999.9, u"1E15"},  // rounds to 15 digits first
      {12345678901234567.0, u"1.23456789012346E16"},
      {1.7976931348623157e308, u"1.79769313486232E308"},
      {5e-324, u"4.94065645841247E-324"},
      {std::numeric_limits<double>::infinity(), u"INF"},
      {-std::numeric_limits<double>::infinity(), u"-INF"},
      {std::nan(""), u"NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

TEST(StrToFloatTest, ReadsDecimalTexts) {
  struct Case {
    const char16_t* text;
    double value;
  };
  const Case cases[] = {
      {u"1.5", 1.5},      {u" 1 ", 1},        {u"-0.5", -0.5},  {u"+2", 2},         {u"1e3", 1000},
      {u"1E-2", 0.01},    {u".5", 0.5},       {u"5.", 5},       {u"0.1", 0.1},      {u"1e-400", 0},
      {u"-1e-400", -0.0}, {u"007", 7},        {u"1.7976931348623157e308", 1.7976931348623157e308},
      {u"0.333333333333333", 0.333333333333333},
  };
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so this loop cannot see a lost sign; the signbit check
  // after it does.
  for (const auto& c : cases) EXPECT_EQ(StrToFloat(c.text), c.value) << std::u16string(c.text).size();
  EXPECT_TRUE(std::signbit(StrToFloat(u"-1e-400")));
}

// The exact path (up to 19 significant digits, powers of ten up to 22) and the path
// through from_chars must both give the correctly rounded double.
TEST(StrToFloatTest, AgreesWithFromCharsOnEveryPath) {
  // Edge cases picked by hand: 9007199254740993 is 2^53 + 1, halfway between two doubles, and must
  // go to the even one, 9007199254740992. 1e22 is the last power of ten that a double holds
  // exactly and 1e23 the first that it does not. The texts with more than 19 digits and those near
  // the ends of the double range leave the exact path.
  std::vector<std::string> texts = {"9007199254740993", "9007199254740992", "1e22", "1e23", "4.35e-23",
                                    "123456789012345678901", "0.1000000000000000055511151231257827",
                                    "2.2250738585072014e-308", "4.9e-324", "1.7976931348623157e308",
                                    "0.000000000000000000001", "99999999999999999999e-20", "1234567890123456789e3"};
  // A fixed seed makes the same 20000 texts on each run, so a failure can be repeated.
  uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // One to 22 digits, so that the texts fall on both sides of the 19-digit limit.
    const int digits = 1 + static_cast<int>((state >> 33) % 22);
    // Ranges from 0 to digits; both ends write no point, because k never reaches digits and k = 0
    // is skipped below.
    const int point = static_cast<int>((state >> 20) % (digits + 1));
    // From -30 to 30, which passes the power limit of 22 in both directions. With at most 22
    // digits the values stay below 1e52, so from_chars cannot overflow and leave expected at zero.
    const int exponent = static_cast<int>((state >> 8) % 61) - 30;
    std::string text = (state & 1) ? "-" : "";
    uint64_t d = state;
    // Each digit comes from the top four bits of d, which is stepped by a generator of its own so
    // that the digits do not disturb the sequence in state.
    for (int k = 0; k < digits; ++k, d = d * 2862933555777941757u + 3037000493u) {
      if (k == point && k > 0) text += '.';
      text += static_cast<char>('0' + (d >> 60) % 10);
    }
    if (state & 2) text += "e" + std::to_string(exponent);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    // The texts are plain ASCII, so widening them char by char gives the same text in UTF-16.
    EXPECT_EQ(StrToFloat(String(text.begin(), text.end())), expected) << text;
  }
}

TEST(StrToFloatTest, RefusesOtherTexts) {
  // Too large a value is refused although 1e-400 reads as zero. The last text is a full-width
  // digit one: a digit outside ASCII does not count.
  for (const char16_t* text : {u"abc", u"", u" ", u"1e999", u"-1e999", u"1.5.2", u"1,5", u"NaN", u"inf", u"-",
                               u"e5", u"1e", u"1e+", u"1 5", u"0x10", u"1_000", u"\uff11"}) {
    EXPECT_THROW(StrToFloat(text), EConvertError) << std::u16string(text).size();
    double value = 7;
    EXPECT_FALSE(TryStrToFloat(text, value));
  }
}

TEST(StrToFloatTest, FollowsTheDecimalSeparator) {
  // Declared before the separator changes, because a comma left behind would break the later tests
  // that expect a point.
  ScopedFormatSettings keep;
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(FloatToStr(1.5), u"1,5");
  EXPECT_EQ(FloatToStr(-2.5e20), u"-2,5E20");
  EXPECT_EQ(StrToFloat(u"1,5"), 1.5);
  // The separator replaces the point; the two are not accepted side by side.
  EXPECT_THROW(StrToFloat(u"1.5"), EConvertError);
  EXPECT_EQ(FormatFloat(u"0.000", 2.5), u"2,500");
}

TEST(FloatTextTest, EveryWrittenTextReadsBack) {
  // Fifteen digits are what a double always keeps.
  for (double value : {1.0 / 3, 2.0 / 7 * 1e20, -1234.5678e-9, 6.02214076e23, 1e-5, 9.99999999999999e14}) {
    const double back = StrToFloat(FloatToStr(value));
    // Rounding to 15 digits moves a value by at most 5 parts in 10^15, which the tolerance of
    // 1e-14 covers. The exact double need not come back, but its text must, as the next check
    // demands.
    EXPECT_NEAR(back, value, std::fabs(value) * 1e-14) << value;
    EXPECT_EQ(FloatToStr(back), FloatToStr(value));
  }
}

TEST(RoundTest, HalfToEven) {
  struct Case {
    double value;
    int64_t rounded;
  };
  // 0.49999999999999994 is the largest double below 0.5: adding 0.5 and cutting off the fraction
  // would give 1. 4503599627370497 is 2^52 + 1, where doubles have no fraction left, and the same
  // trick would move it to the even neighbour. -2^63 is still a valid int64, while 2^63 below is
  // one too many.
  const Case cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},    {-2.5, -2},   {-0.5, 0},          {0.49999999999999994, 0},
                        {2.6, 3},   {-2.6, -3}, {3.5, 4},    {-3.5, -4},   {1e15 + 0.5, 1000000000000000},
                        {4503599627370497.0, 4503599627370497}, {-9223372036854775808.0, std::numeric_limits<int64_t>::min()}};
  for (const auto& c : cases) EXPECT_EQ(Round(c.value), c.rounded) << c.value;
  EXPECT_THROW(Round(9223372036854775808.0), EOverflow);
  EXPECT_THROW(Round(std::nan("")), EOverflow);
  EXPECT_THROW(Round(-std::numeric_limits<double>::infinity()), EOverflow);
}

// The zeros after the point set the least number of decimals and the zeros and '#' together the
// most: "0.0#" writes 1.0 as "1.0" and 1.234 as "1.23". The integer part is never cut, so "0.000"
// writes 12345.6789 as "12345.679", and "#" drops a lone leading zero.
TEST(FormatFloatTest, WritesThePlaceholders) {
  struct Case {
    const char16_t* format;
    double value;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"0.000", 2.5, u"2.500"},
      {u"0.000", 1.23456, u"1.235"},
      {u"0.000", 0.0004, u"0.000"},
      {u"0.000", -0.0001, u"0.000"},  // nothing but zeros: no sign
      {u"0.000", -1.5, u"-1.500"},
      {u"0.000", 12345.6789, u"12345.679"},
      {u"0.0#", 1.5, u"1.5"},
      {u"0.0#", 1.234, u"1.23"},
      {u"0.0#", 1.0, u"1.0"},
      {u"#.##", 0.5, u".5"},
      {u"00", 5, u"05"},
      {u"0", 7.4, u"7"},
      {u"<0.00>", 3, u"<3.00>"},
      {u"no placeholder", 3, u"no placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << std::u16string(c.format).size();
}

TEST(StrToIntTest, ReadsInt32AndInt64) {
  struct Case {
    const char16_t* text;
    // False for a value that StrToInt64 reads but StrToInt must refuse.
    bool fits32;
    int64_t value;
  };
  const Case cases[] = {
      {u"0", true, 0},
      {u"+7", true, 7},
      {u" 42 ", true, 42},
      {u"-2147483648", true, -2147483648LL},
      {u"2147483647", true, 2147483647},
      {u"2147483648", false, 2147483648LL},
      {u"-9223372036854775808", false, std::numeric_limits<int64_t>::min()},
      {u"9223372036854775807", false, std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToInt64(c.text), c.value) << c.value;
    if (c.fits32) {
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      EXPECT_THROW(StrToInt(c.text), EConvertError) << c.value;
    }
  }
  for (const char16_t* text : {u"", u"-", u"+", u"1.0", u"0x10", u"$10", u"1 2", u"9223372036854775808", u"--1"}) {
    EXPECT_THROW(StrToInt64(text), EConvertError);
    int32_t value = 3;
    EXPECT_FALSE(TryStrToInt(text, value));
    // A failed Try form leaves the caller's value as it was.
    EXPECT_EQ(value, 3);
  }
  try {
    StrToInt(u"2147483648");
    ADD_FAILURE() << "nothing raised";
  } catch (const EConvertError& e) {
    // The message is the SInvalidInteger text with the refused input in place of %s.
    EXPECT_EQ(e.Message(), u"'2147483648' is not a valid integer value");
  }
}

TEST(IntToStrTest, WritesDecimal) {
  EXPECT_EQ(IntToStr(0), u"0");
  // Written as a subtraction to keep the type int: 2147483648 does not fit an int, so the plain
  // literal would have a wider type and not select the int32_t overload.
  EXPECT_EQ(IntToStr(-2147483647 - 1), u"-2147483648");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), u"-9223372036854775808");
}

TEST(StrToBoolTest, WordsOrNumbers) {
  struct Case {
    const char16_t* text;
    bool value;
  };
  // Numbers are read with a fraction, not as integers: "1.5" is true and "0.0" is false.
  const Case cases[] = {{u"TRUE", true}, {u"false", false}, {u"0", false}, {u"-1", true},
                        {u"True", true}, {u"1.5", true},    {u"0.0", false}};
  for (const auto& c : cases) EXPECT_EQ(StrToBool(c.text), c.value) << std::u16string(c.text).size();
  // A word must match as a whole, so neither "T" nor "True1" passes.
  for (const char16_t* text : {u"maybe", u"", u"yes", u"T", u"True1"}) {
    EXPECT_THROW(StrToBool(text), EConvertError);
  }
}

}  // namespace
}  // namespace vcl
