/*
 * Checks the conversions against literal byte sequences, then the bounded copy and the ASCII case
 * folding. The conversion tests cover each encoded length, unpaired surrogates under all three
 * encoders, and malformed input under both decoders. Each test stands alone and shares no state
 * with the others.
 */
#include "platform/win32/utf.h"

#include <gtest/gtest.h>

namespace vqwin {
namespace {

struct Case {
  std::u16string wide;
  std::string utf8;
};

TEST(UtfTest, RoundTripsEveryEncodedLength) {
  // Covers one to four bytes per character. The zero character is built with a count, since a
  // literal would end at it.
  const Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    // An optional without a value compares unequal to any string, so a refused conversion fails
    // here too.
    EXPECT_EQ(to_utf8(c.wide), c.utf8);
    EXPECT_EQ(to_utf16(c.utf8), c.wide);
  }
}

TEST(UtfTest, UnpairedSurrogatesHaveNoUtf8Form) {
  EXPECT_FALSE(to_utf8(std::u16string(1, char16_t(0xD800))));
  EXPECT_FALSE(to_utf8(std::u16string(1, char16_t(0xDC00))));
  EXPECT_FALSE(to_utf8(std::u16string{char16_t(0xD800), u'a'}));
}

TEST(UtfTest, InvalidUtf8BecomesOneReplacementPerSequence) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"\x80", u"\uFFFD"},
      {"a\xc3", u"a\uFFFD"},                   // truncated
      {"\xc0\xaf", u"\uFFFD"},                 // overlong
      {"\xed\xa0\x80", u"\uFFFD"},             // encoded surrogate
      {"\xf4\x90\x80\x80", u"\uFFFD"},         // past U+10FFFF
      {"\xe6\x97x", u"\uFFFDx"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_utf16(in), out);
}

TEST(UtfTest, Wtf8KeepsLoneSurrogatesBothWays) {
  // DC00 comes before D800, and D800 is followed by another high surrogate (D83D), so neither
  // forms a pair.
  std::u16string odd = u"a\xDC00\xD800\U0001F600z";
  std::string text = to_wtf8(odd);
  EXPECT_EQ(text, "a\xed\xb0\x80\xed\xa0\x80\xf0\x9f\x98\x80z");
  EXPECT_EQ(from_wtf8(text), odd);
  EXPECT_EQ(to_utf16(text), u"a\uFFFD\uFFFD\U0001F600z");  // the strict decoder refuses them
  EXPECT_EQ(from_wtf8("\xed\xa0\xbd\xed\xb8\x80"), u"\U0001F600");  // a pair written in two halves
  // Everything else is decoded as strictly as to_utf16 does.
  EXPECT_EQ(from_wtf8("\xFF\xC3"), u"\uFFFD\uFFFD");
  EXPECT_EQ(from_wtf8("\xC0\x80"), u"\uFFFD");  // no overlong zero
  // F4 is an allowed lead byte; the sequence is refused because its value is 0x110000.
  EXPECT_EQ(from_wtf8("\xf4\x90\x80\x80"), u"\uFFFD");
}

TEST(UtfTest, ReplacingEncoderMarksOnlyLoneSurrogates) {
  EXPECT_EQ(to_utf8_replacing(u"a\xDC00\xD800\U0001F600z"), "a\xef\xbf\xbd\xef\xbf\xbd\xf0\x9f\x98\x80z");
  EXPECT_EQ(to_utf8_replacing(u"\u00e9"), "\xc3\xa9");
}

TEST(UtfTest, ValidUtf8IsWhatDecodesWithoutReplacement) {
  // EF BF BD is U+FFFD itself and valid, so finding U+FFFD in decoded text does not prove the
  // input was bad.
  for (std::string_view good : {"", "abc", "\xc3\xa9", "\xef\xbf\xbd", "\xf4\x8f\xbf\xbf"}) {
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  }
  for (std::string_view bad :
       {"\x80", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    EXPECT_NE(to_utf16(bad).find(u'\uFFFD'), std::u16string::npos) << bad;
  }
}

TEST(UtfTest, CopyOutAnswersTheNeededSizeWhenShort) {
  WCHAR buf[4];
  bool fits = false;
  EXPECT_EQ(copy_out(u"abc", buf, 4, fits), 3u);
  EXPECT_TRUE(fits);
  EXPECT_EQ(std::u16string(buf), u"abc");
  // Four units do not fit in four, as the terminator needs a fifth.
  EXPECT_EQ(copy_out(u"abcd", buf, 4, fits), 5u);
  EXPECT_FALSE(fits);
  // A null buffer never fits, whatever the capacity says.
  EXPECT_EQ(copy_out(u"a", nullptr, 4, fits), 2u);
  EXPECT_FALSE(fits);
}

TEST(UtfTest, AsciiFoldingLeavesOtherLettersAlone) {
  EXPECT_TRUE(iequals_ascii(std::u16string_view(u"Software\\T"), std::u16string_view(u"SOFTWARE\\t")));
  // These two letters also differ by 32, so folding by offset without the A to Z range test would
  // make them equal.
  EXPECT_FALSE(iequals_ascii(std::u16string_view(u"\u00e9"), std::u16string_view(u"\u00c9")));
  EXPECT_EQ(lower_ascii("HKLM\\Ab"), "hklm\\ab");
}

}  // namespace
}  // namespace vqwin
