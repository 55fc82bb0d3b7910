// Texts from outside (registry values, record buffers, translated messages) into
// every reader and into Format: each gives a value or its documented exception, never
// a crash or a huge allocation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/currency.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {
namespace {

std::vector<String> HostileTexts() {
  return {
      String(10000, u'9'),
      u"0." + String(10000, u'0') + u"1",
      String(10000, u'0'),
      u"1e99999",
      u"1e-99999",
      u"1e99999999999999999999999",
      u"NaN",
      u"inf",
      u"-",
      u"+",
      u" 1",
      u"",
      String(1, char16_t(0xD800)),
      String(1, char16_t(0xDFFF)) + u"1",
      String{u'1', u'\0', u'2'},
      u"99999-99999-99999 99:99:99.999",
      u"2024-01-02 13:05:07." + String(5000, u'9'),
      String(100000, u' ') + u"1",
      String(10000, u'-'),
  };
}

// Runs `read`, which may only answer or raise E.
template <class E>
void ExpectValueOr(const char* reader, const String& text, const std::function<void()>& read) {
  // Handlers are tried in order, so E has to stand before the general one, which reports every
  // other standard exception as a failure.
  try {
    read();
  } catch (const E&) {
    // the documented failure
  } catch (const std::exception& e) {
    // Gives the size instead of the text, which can be 100001 units long.
    ADD_FAILURE() << reader << " on a text of " << text.size() << " units raised " << e.what();
  }
}

TEST(HostileInputTest, EveryReaderAnswersOrRaisesItsException) {
  for (const String& text : HostileTexts()) {
    ExpectValueOr<EConvertError>("StrToInt", text, [&] { StrToInt(text); });
    ExpectValueOr<EConvertError>("StrToInt64", text, [&] { StrToInt64(text); });
    ExpectValueOr<EConvertError>("StrToFloat", text, [&] { StrToFloat(text); });
    ExpectValueOr<EConvertError>("StrToCurr", text, [&] { StrToCurr(text); });
    ExpectValueOr<EBcdException>("StrToBcd", text, [&] { StrToBcd(text); });
    ExpectValueOr<EConvertError>("StrToDateTime", text, [&] { StrToDateTime(text); });
    ExpectValueOr<EConvertError>("StrToBool", text, [&] { StrToBool(text); });
    // Built outside ExpectValueOr, so an exception from the constructor itself fails the test.
    const Variant v(text);
    ExpectValueOr<EVariantTypeCastError>("VarToInt32", text, [&] { VarToInt32(v); });
    ExpectValueOr<EVariantTypeCastError>("VarToDouble", text, [&] { VarToDouble(v); });
    ExpectValueOr<EVariantTypeCastError>("VarToCurrency", text, [&] { VarToCurrency(v); });
    ExpectValueOr<EVariantTypeCastError>("VarToDateTime", text, [&] { VarToDateTime(v); });
    ExpectValueOr<EVariantTypeCastError>("VarToBool", text, [&] { VarToBool(v); });
    // Compares sizes, not texts: a lone surrogate comes back as the replacement character, so the
    // content may change while the count must not.
    EXPECT_EQ(FromAnsi(ToAnsi(text)).size(), text.size()) << "each unit, even a lone surrogate, stays one unit";
  }
}

TEST(HostileInputTest, SomeHostileTextsHaveValues) {
  EXPECT_EQ(StrToInt(u" 1"), 1);
  // The value is 1e-10001, below the smallest double, and reads as zero; a text past the largest
  // double raises instead, as the checks below show.
  EXPECT_EQ(StrToFloat(u"0." + String(10000, u'0') + u"1"), 0);
  EXPECT_EQ(StrToFloat(String(10000, u'0')), 0);
  EXPECT_EQ(StrToCurr(String(10000, u'0')).Raw(), 0);
  EXPECT_EQ(StrToFloat(u"1e-99999"), 0);
  EXPECT_THROW(StrToFloat(String(10000, u'9')), EConvertError);
  EXPECT_THROW(StrToFloat(u"1e99999"), EConvertError);
  // These three bytes are U+FFFD in UTF-8.
  EXPECT_EQ(ToAnsi(String(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(HostileInputTest, FormatTextsCannotMakeHugeStrings) {
  const String percents(1 << 20, u'%');
  // Each pair gives one '%', so 2^20 units shrink to 2^19, and the two arguments stay unused.
  EXPECT_EQ(Format(percents, {1, u"x"}), String(1 << 19, u'%'));
  // The odd '%' at the end has no partner and is an incomplete specifier.
  EXPECT_THROW(Format(percents + u"%", {1}), EConvertError);
  EXPECT_THROW(Format(u"%*d", {-2147483647 - 1, 1}), EConvertError);
  // 2^40 must be compared as a 64-bit value; narrowed to 32 bits it would become 0 and pass.
  EXPECT_THROW(Format(u"%*d", {int64_t{1} << 40, 1}), EConvertError);
  EXPECT_THROW(Format(u"%" + String(100000, u'9') + u"d", {1}), EConvertError);
  EXPECT_THROW(Format(u"%." + String(100000, u'9') + u"s", {u"x"}), EConvertError);
  // Every specifier takes an argument, so the widths of a fixed list bound the result.
  const String many = [] {
    String f;
    for (int i = 0; i < 1000; ++i) f += u"%65535d";
    return f;
  }();
  // All fields together would take 65,535,000 units, but the third specifier finds no argument, so
  // the output stops at 131,070.
  EXPECT_THROW(Format(many, {1, 2}), EConvertError);
}

}  // namespace
}  // namespace vcl
