/*
 * Checks the UTF-16 to UTF-8 conversions in both directions, what invalid input turns into, and
 * that cutting by bytes leaves no split character.
 */
#include "platform/vcl/rtl/ansi.h"

#include <gtest/gtest.h>

namespace vcl {
namespace {

TEST(AnsiTest, RoundTripsThroughUtf8) {
  struct Case {
    const char* name;
    String wide;
    AnsiString bytes;
  };
  // One sample for each UTF-8 length, from one byte to four.
  const Case cases[] = {
      {"ascii", u"Session1", "Session1"},
      {"e acute", u"\u00e9", "\xc3\xa9"},
      {"cjk", u"\u65e5", "\xe6\x97\xa5"},
      {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"empty", u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToAnsi(c.wide), c.bytes) << c.name;
    EXPECT_EQ(FromAnsi(c.bytes), c.wide) << c.name;
  }
}

TEST(AnsiTest, InvalidTextReadsAsReplacementCharacters) {
  EXPECT_EQ(FromAnsi("a\x80z"), u"a\uFFFDz");
  EXPECT_EQ(FromAnsi("\xff"), u"\uFFFD");
  // A sequence cut short after two of its three bytes gives one replacement character, not two.
  EXPECT_EQ(FromAnsi("ab\xe2\x82"), u"ab\uFFFD");
  EXPECT_EQ(ToAnsi(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
  EXPECT_EQ(ToAnsi(std::u16string{u'x', char16_t(0xDC00), u'y'}), "x\xef\xbf\xbdy");
}

TEST(AnsiTest, CutKeepsWholeCharacters) {
  struct Case {
    AnsiString text;
    size_t bytes;
    AnsiString kept;
  };
  // Cutting "a" plus a three-byte character to 3 bytes looks back over one continuation byte to
  // the lead, whose sequence runs past the cut, so only "a" stays.
  const Case cases[] = {
      {"a\xc3\xa9", 2, "a"},
      {"a\xc3\xa9", 3, "a\xc3\xa9"},
      {"a\xc3\xa9", 1, "a"},
      {"a\xc3\xa9", 0, ""},
      {"a\xe6\x97\xa5", 2, "a"},
      {"a\xe6\x97\xa5", 3, "a"},
      {"\xf0\x9f\x98\x80z", 3, ""},
      {"\xf0\x9f\x98\x80z", 4, "\xf0\x9f\x98\x80"},
      {"abcdef", 4, "abcd"},
      // Invalid bytes are not characters: they are cut one by one.
      {"\x80\x80\x80\x80", 2, "\x80\x80"},
      {"ab\xff\xfe", 3, "ab\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutAnsi(c.text, c.bytes), c.kept) << c.text << " to " << c.bytes;
  }
}

}  // namespace
}  // namespace vcl
