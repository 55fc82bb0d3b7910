// vq::String byte forms: decoding construction and setTo, toBytes with its terminator
// rule, and the cached getBytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/string_text.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/testing/charset_environment.h"

namespace vq {
namespace {

using text::charset::UnknownEncodingException;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new text::charset::testing::CharsetEnvironment);

using vq::testing::text;

TEST(StringBytesTest, ConstructsFromBytesInTheNamedEncoding) {
  struct Case {
    const char* bytes;
    int32_t length;
    const char16_t* encoding;
    std::u16string expected;
  };
  const Case cases[] = {
      {"h\xC3\xA9!", -1, u"UTF-8", u"h\u00E9!"},
      {"h\xC3\xA9!", 3, u"utf8", u"h\u00E9"},
      {"h\xE9!", -1, u"latin1", u"h\u00E9!"},
      {"\x80\x81", 2, u"windows-1252", u"\u20AC\uFFFD"},
      {"\x80", 1, u"437", u"\u00C7"},
      {"a\xE9", -1, u"ASCII", u"a\uFFFD"},
      {"a\0b", 3, u"ASCII", std::u16string(u"a\0b", 3)},
      {"h\xC3\xA9", -1, nullptr, u"h\u00E9"},  // the default encoding, UTF-8 here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(String(c.bytes, c.length, c.encoding)), c.expected) << c.bytes;
    EXPECT_EQ(text(String(reinterpret_cast<const uint8_t*>(c.bytes), c.length, c.encoding)), c.expected);
    String target(u"old");
    EXPECT_EQ(text(target.setTo(c.bytes, c.length, c.encoding)), c.expected);
  }
}

// A sequence that the end of the bytes cuts short is not lost silently.
TEST(StringBytesTest, SequenceCutByTheEndTakesTheSubstitution) {
  EXPECT_EQ(text(String("a\xE2\x82", -1, u"UTF-8")), u"a\uFFFD");
  EXPECT_EQ(text(String("a\x00\x62\x00\x63", 5, u"UTF-16LE")), u"ab\uFFFD");
}

TEST(StringBytesTest, EmptyAndBadInput) {
  String empty("", -1, u"no-such-encoding");
  EXPECT_EQ(empty.getLength(), 0);
  EXPECT_EQ(String(static_cast<const char*>(nullptr), -1, nullptr).getLength(), 0);
  EXPECT_EQ(String(static_cast<const char*>(nullptr), 0, u"UTF-8").getLength(), 0);
  EXPECT_EQ(String("", 0, u"ASCII", 40).getLength(), 0);
  EXPECT_THROW(String(static_cast<const char*>(nullptr), 3, u"ASCII"), ResultException);
  EXPECT_THROW(String("abc", -1, u"no-such-encoding"), UnknownEncodingException);
  // A failed conversion leaves the text as it was.
  String kept(u"kept");
  EXPECT_THROW(kept.setTo("abc", -1, u"windows-1250"), UnknownEncodingException);
  EXPECT_EQ(text(kept), u"kept");
}

TEST(StringBytesTest, ToBytesTerminatesOnlyWhenThereIsRoom) {
  const String s(u"h\u00E9");
  char out[8];
  std::memset(out, '#', sizeof(out));
  EXPECT_EQ(s.toBytes(out, 3, u"UTF-8"), 3);  // exactly the bytes: no terminator
  EXPECT_EQ(std::string(out, 4), "h\xC3\xA9#");
  EXPECT_EQ(s.toBytes(out, 8, u"UTF-8"), 4);
  EXPECT_EQ(std::string(out, 4), std::string("h\xC3\xA9\0", 4));
  EXPECT_EQ(s.toBytes(out, 2, u"CP1252"), 2);
  EXPECT_EQ(std::string(out, 2), "h\xE9");
  EXPECT_EQ(s.toBytes(out, 1, u"UTF-8"), 1);  // the rest does not fit
  EXPECT_EQ(s.toBytes(out, 0, u"UTF-8"), 0);
  EXPECT_EQ(s.toBytes(out, 8, u"ASCII"), 3);
  EXPECT_EQ(std::string(out, 3), std::string("h?\0", 3));
  EXPECT_EQ(String().toBytes(out, 8, nullptr), 1);
  EXPECT_THROW(s.toBytes(out, -1, u"UTF-8"), RangeErrorException);
  EXPECT_THROW(s.toBytes(nullptr, 4, u"UTF-8"), ResultException);
  EXPECT_THROW(s.toBytes(out, 8, u"windows-1250"), UnknownEncodingException);
  EXPECT_THROW(String(u"\xD800").toBytes(out, 8, u"CP1252"), text::charset::InvalidCharacterException);
}

// The same name in other letters reuses the cached bytes; another name converts
// again; an edit drops them.
TEST(StringBytesTest, GetBytesIsCachedPerEncodingName) {
  String s(u"\u20AC1");
  const char* utf8 = s.getBytes(u"UTF-8");
  EXPECT_STREQ(utf8, "\xE2\x82\xAC" "1");
  EXPECT_EQ(s.getBytes(u"utf-8"), utf8);
  const char* cp1252 = s.getBytes(u"CP1252");
  EXPECT_NE(cp1252, utf8);
  EXPECT_STREQ(cp1252, "\x80" "1");
  EXPECT_EQ(s.getBytes(u"cp1252"), cp1252);
  // "utf8" names the same encoding but another name: converted again.
  EXPECT_NE(s.getBytes(u"utf8"), cp1252);
  const char* byDefault = s.getBytes();
  EXPECT_STREQ(byDefault, "\xE2\x82\xAC" "1");
  EXPECT_EQ(s.getBytes(nullptr), byDefault);
  EXPECT_NE(s.getBytes(u"UTF-8"), byDefault);
  s.append(String(u"2"));
  EXPECT_STREQ(s.getBytes(u"UTF-8"), "\xE2\x82\xAC" "12");
  EXPECT_STREQ(String().getBytes(u"ASCII"), "");
  // A failure keeps the cached bytes.
  const char* kept = s.getBytes(u"ASCII");
  EXPECT_STREQ(kept, "?12");
  EXPECT_THROW(s.getBytes(u"windows-1250"), UnknownEncodingException);
  EXPECT_EQ(s.getBytes(u"ascii"), kept);
}

TEST(StringBytesTest, CopiesDoNotShareTheCachedBytes) {
  String s(u"abc");
  const char* bytes = s.getBytes(u"ASCII");
  String copy(s);
  EXPECT_NE(copy.getBytes(u"ASCII"), bytes);
  s = String(u"xyz");
  EXPECT_STREQ(copy.getBytes(u"ASCII"), "abc");
  EXPECT_STREQ(s.getBytes(u"ASCII"), "xyz");
}

}  // namespace
}  // namespace vq
