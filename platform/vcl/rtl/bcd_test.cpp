/*
 * Checks the byte layout that parsing produces, the text written back, and the conversions to and
 * from Currency. Records that parsing cannot produce are built by editing the fields of a TBcd
 * directly.
 */
#include "platform/vcl/rtl/bcd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/scoped_format_settings.h"

namespace vcl {
namespace {

TEST(StrToBcdTest, LaysOutPrecisionSignPlacesAndDigits) {
  struct Case {
    const char16_t* text;
    uint8_t precision;
    uint8_t sign_places;
    std::initializer_list<uint8_t> digits;
  };
  // "007.25" loses its leading zeros and packs 7, 2, 5 as 0x72 0x50. "0.5" keeps no integer digit
  // at all, hence precision 1 with one place.
  const Case cases[] = {
      {u"1.5", 2, 0x01, {0x15}},
      {u"-12.50", 4, 0x82, {0x12, 0x50}},
      {u"123", 3, 0x00, {0x12, 0x30}},
      {u"0.5", 1, 0x01, {0x50}},
      {u"007.25", 3, 0x02, {0x72, 0x50}},
      {u"0", 1, 0x00, {0x00}},
      {u"-0.00", 2, 0x02, {0x00}},  // zero is not negative
      {u"+9", 1, 0x00, {0x90}},
      {u" 42 ", 2, 0x00, {0x42}},
  };
  for (const auto& c : cases) {
    const TBcd bcd = StrToBcd(c.text);
    EXPECT_EQ(bcd.Precision, c.precision) << std::u16string(c.text).size();
    EXPECT_EQ(bcd.SignSpecialPlaces, c.sign_places) << bcd.Precision;
    size_t i = 0;
    for (uint8_t d : c.digits) EXPECT_EQ(bcd.Fraction[i++], d) << "digit byte " << i - 1;
    // The unused digit bytes must be zero as well, since the whole record is stored.
    for (; i < sizeof bcd.Fraction; ++i) EXPECT_EQ(bcd.Fraction[i], 0) << "digit byte " << i;
  }
}

TEST(StrToBcdTest, RefusesOtherTexts) {
  const std::u16string digits64(64, u'7');
  const std::u16string places63 = u"0." + std::u16string(63, u'1');
  // Each text breaks one rule: 65 digits pass the precision limit, "0." with 64 ones passes the
  // limit on places, and "1e5" has an exponent, which this parser does not take.
  for (const std::u16string& text : {std::u16string(u"abc"), std::u16string(u"1.2.3"), std::u16string(65, u'9'),
                                     u"0." + std::u16string(64, u'1'), std::u16string(u""), std::u16string(u"1e5"),
                                     std::u16string(u"1,5"), std::u16string(u"-"), std::u16string(u".")}) {
    EXPECT_THROW(StrToBcd(text), EBcdException) << text.size();
    TBcd value;
    EXPECT_FALSE(TryStrToBcd(text, value)) << text.size();
  }
  // The longest texts still accepted, one step inside the limits refused above.
  EXPECT_EQ(StrToBcd(digits64).Precision, 64);
  EXPECT_EQ(StrToBcd(places63).SignSpecialPlaces, 63);
  EXPECT_EQ(StrToBcd(std::u16string(70, u'0') + u"5").Precision, 1) << "leading zeros do not count";
}

TEST(BcdToStrTest, WritesNoTrailingZeros) {
  struct Case {
    const char16_t* text;
    const char16_t* written;
  };
  // The places survive parsing ("2.000" holds three) and are dropped only on writing. "-0.0" comes
  // back without its sign.
  const Case cases[] = {{u"-12.50", u"-12.5"}, {u"1.5", u"1.5"},     {u"0.5", u"0.5"},   {u"100", u"100"},
                        {u"2.000", u"2"},      {u"-0.010", u"-0.01"}, {u"-0.0", u"0"}, {u"0.0001", u"0.0001"}};
  for (const auto& c : cases) EXPECT_EQ(BcdToStr(StrToBcd(c.text)), c.written) << std::u16string(c.text).size();

  testing::ScopedFormatSettings keep;
  FormatSettings().DecimalSeparator = u',';
  // The comma has to be honoured both in reading and in writing.
  EXPECT_EQ(BcdToStr(StrToBcd(u"-12,50")), u"-12,5");
}

TEST(BcdToStrTest, TheSixtyFourNinesMarkerIsANumber) {
  TBcd marker;
  marker.Precision = 64;
  marker.SignSpecialPlaces = 0;
  std::memset(marker.Fraction, 0x99, sizeof marker.Fraction);
  EXPECT_EQ(BcdToStr(marker), std::u16string(64, u'9'));
  // A valid number, yet far past the Currency range, so only the conversion to Currency raises.
  EXPECT_THROW(BcdToCurr(marker), EBcdException);
}

TEST(BcdToStrTest, RefusesValuesThatAreNoNumbers) {
  TBcd bad_nibble = StrToBcd(u"12");
  // The second digit's nibble becomes 0xA, within the two digits that the precision covers.
  bad_nibble.Fraction[0] = 0x1A;
  TBcd special = StrToBcd(u"12");
  special.SignSpecialPlaces |= 0x40;
  TBcd places_past_precision = StrToBcd(u"12");
  // Three places in a number of two digits.
  places_past_precision.SignSpecialPlaces = 3;
  TBcd too_precise;
  too_precise.Precision = 65;
  // BcdToCurr must raise the same exception, because it reads the record through BcdToStr.
  for (const TBcd& bcd : {bad_nibble, special, places_past_precision, too_precise}) {
    EXPECT_THROW(BcdToStr(bcd), EBcdException);
    EXPECT_THROW(BcdToCurr(bcd), EBcdException);
  }
}

TEST(BcdCurrencyTest, ConvertsBothWays) {
  EXPECT_EQ(BcdToCurr(CurrToBcd(Currency(1.5))).Raw(), 15000);
  EXPECT_EQ(BcdToStr(CurrToBcd(Currency::FromRaw(-1))), u"-0.0001");
  // The fifth place is exactly half and the kept 12345 is odd, so it rounds to 12346.
  EXPECT_EQ(BcdToCurr(StrToBcd(u"1.23455")).Raw(), 12346);
  EXPECT_EQ(BcdToCurr(StrToBcd(u"-922337203685477.5808")).Raw(), std::numeric_limits<int64_t>::min());
  // In ten-thousandths this is 9223372036854780000, just above the int64 maximum.
  EXPECT_THROW(BcdToCurr(StrToBcd(u"922337203685478")), EBcdException);
  const TBcd max = CurrToBcd(Currency::FromRaw(std::numeric_limits<int64_t>::max()));
  // 922337203685477.5807 has 15 integer digits and 4 places.
  EXPECT_EQ(max.Precision, 19);
  EXPECT_EQ(max.SignSpecialPlaces, 4);
}

}  // namespace
}  // namespace vcl
