/*
 * Tests c_regex_matchw through its C interface. A table of patterns and texts covers the syntax,
 * and the other tests cover error messages, null arguments, small buffers and running time. The
 * match helper makes the call with a full-size buffer and also checks the error length, so a 0 in
 * the table means a real "no match" and not a pattern that failed to compile. Tests that need an
 * unusual buffer or a null pointer call the function directly.
 */
#include "platform/pathmatch/c_regex_matchw.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/utf.h"

namespace {

// One row of the table: expected is the return value, 1 for a match and 0 for none.
struct MatchCase {
  const char16_t* context;
  const char16_t* pattern;
  const char16_t* text;
  int expected;
};

// The call as the event handler makes it: a 1024-unit error buffer, length 1024 in.
int match(const char16_t* context, const char16_t* pattern, const char16_t* text, std::u16string* message = nullptr) {
  char16_t err[1024] = {};
  int errLen = 1024;
  int result = c_regex_matchw(context, pattern, text, err, &errLen);
  // A length outside 1 to 1023 gives an empty message; the check below then fails unless the
  // length was 0.
  if (message) *message = std::u16string(err, errLen > 0 && errLen < 1024 ? errLen : 0);
  // Callers that pass no message state that no error is expected, so the length must be 0. Callers
  // that pass one compare its text themselves.
  EXPECT_EQ(errLen, message ? int(message->size()) : 0) << "a successful test reports no error";
  return result;
}

// Some rows worth tracing: C:\data\**\*.dat refuses C:\data\b.dat because both backslashes must be
// found in the text. [à-å] accepts Ã because its lower case ã lies in the range. The sigma row
// passes because Σ, σ and ς share one upper case, while ß is never widened to SS. Stars and
// brackets in the context are plain characters, so a[1] there does not match a1. A pattern with a
// root but no drive, such as \temp\*.dat, ignores the context too.
const MatchCase kCases[] = {
    // Literal paths: case and both separators.
    {u"", u"C:\\data\\a.dat", u"C:\\DATA\\A.DAT", 1},
    {u"", u"C:/data/a.dat", u"C:\\data\\a.dat", 1},
    {u"", u"C:\\data\\a.dat", u"c:/Data/A.dat", 1},
    {u"", u"C:\\data\\a.dat", u"C:\\data\\b.dat", 0},
    // The whole text must match.
    {u"", u"C:\\data\\a", u"C:\\data\\a.dat", 0},
    {u"", u"C:\\data\\a.dat", u"C:\\data\\a", 0},
    {u"", u"", u"", 1},
    {u"", u"", u"x", 0},
    // * stays within one component.
    {u"", u"C:\\data\\*.dat", u"C:\\data\\x.dat", 1},
    {u"", u"C:\\data\\*.dat", u"C:\\data\\.dat", 1},
    {u"", u"C:\\data\\*.dat", u"C:\\data\\sub\\x.dat", 0},
    {u"", u"C:\\*\\*.dat", u"C:\\data\\x.dat", 1},
    {u"", u"C:\\data\\*", u"C:\\data\\", 1},
    {u"", u"C:\\d*a\\x", u"C:\\d\\a\\x", 0},
    // ** crosses separators; three or more stars are the same.
    {u"", u"C:\\data\\**.dat", u"C:\\data\\sub\\deep\\x.dat", 1},
    {u"", u"C:\\data\\**.dat", u"C:\\data\\x.dat", 1},
    {u"", u"C:\\data\\**.dat", u"C:\\other\\x.dat", 0},
    {u"", u"C:\\data\\**\\*.dat", u"C:\\data\\a\\b.dat", 1},
    {u"", u"C:\\data\\**\\*.dat", u"C:\\data\\b.dat", 0},
    {u"", u"**", u"C:\\any\\thing", 1},
    {u"", u"C:\\***.tmp", u"C:\\a\\b\\c.TMP", 1},
    // ? is one character, never a separator; a surrogate pair is one character.
    {u"", u"C:\\data\\?.dat", u"C:\\data\\a.dat", 1},
    {u"", u"C:\\data\\?.dat", u"C:\\data\\ab.dat", 0},
    {u"", u"C:\\data\\?.dat", u"C:\\data\\.dat", 0},
    {u"", u"C:\\data?x", u"C:\\data\\x", 0},
    {u"", u"C:\\data?x", u"C:\\data/x", 0},
    {u"", u"C:\\?.dat", u"C:\\\U0001F600.dat", 1},
    // Classes.
    {u"", u"C:\\f[abc].dat", u"C:\\fb.dat", 1},
    {u"", u"C:\\f[abc].dat", u"C:\\fd.dat", 0},
    {u"", u"C:\\f[a-c].dat", u"C:\\fc.dat", 1},
    {u"", u"C:\\f[a-c].dat", u"C:\\FB.DAT", 1},
    {u"", u"C:\\f[A-C].dat", u"C:\\fb.dat", 1},
    {u"", u"C:\\f[!a-c].dat", u"C:\\fd.dat", 1},
    {u"", u"C:\\f[!a-c].dat", u"C:\\fB.dat", 0},
    {u"", u"C:\\data[!x]y", u"C:\\data\\y", 0},
    {u"", u"C:\\data[!x]y", u"C:\\data/y", 0},
    {u"", u"C:\\f[]]", u"C:\\f]", 1},
    {u"", u"C:\\f[!]]", u"C:\\fa", 1},
    {u"", u"C:\\f[!]]", u"C:\\f]", 0},
    {u"", u"C:\\f[a-]", u"C:\\f-", 1},
    {u"", u"C:\\f[-a]", u"C:\\f-", 1},
    {u"", u"C:\\f[0-9][0-9].log", u"C:\\f42.log", 1},
    {u"", u"C:\\f[0-9][0-9].log", u"C:\\f4x.log", 0},
    {u"", u"C:\\f[\U0001F600].dat", u"C:\\f\U0001F600.dat", 1},
    // Case beyond ASCII (the simple one-to-one mapping).
    {u"", u"C:\\Donn\u00e9es\\\u00c4*.dat", u"c:\\DONN\u00c9ES\\\u00e4b.DAT", 1},
    {u"", u"C:\\\u03a3\u03c3", u"C:\\\u03c3\u03c2", 1},
    {u"", u"C:\\\u0416", u"C:\\\u0436", 1},
    {u"", u"C:\\[\u00e0-\u00e5]", u"C:\\\u00c3", 1},
    {u"", u"C:\\\u00df", u"C:\\SS", 0},
    // Relative patterns take the context's directory; absolute ones ignore it.
    {u"C:\\KorDB\\Data", u"*.tmp", u"C:\\kordb\\data\\x.tmp", 1},
    {u"C:\\KorDB\\Data", u"*.tmp", u"C:\\other\\x.tmp", 0},
    {u"C:\\KorDB\\Data", u"*.tmp", u"x.tmp", 0},
    {u"C:\\KorDB\\Data\\", u"sub\\*.tmp", u"C:\\KorDB\\Data\\sub\\x.tmp", 1},
    {u"C:/KorDB/Data/", u"sub/*.tmp", u"C:\\KorDB\\Data\\sub\\x.tmp", 1},
    {u"C:\\KorDB\\Data", u"**", u"C:\\KorDB\\Data\\a\\b", 1},
    {u"C:\\KorDB\\Data", u"**", u"C:\\KorDB\\Dat", 0},
    {u"C:\\a[1]\\data", u"x.dat", u"C:\\a[1]\\data\\x.dat", 1},
    {u"C:\\a[1]\\data", u"x.dat", u"C:\\a1\\data\\x.dat", 0},
    {u"C:\\a*\\data", u"x.dat", u"C:\\ab\\data\\x.dat", 0},
    {u"C:\\KorDB\\Data", u"D:\\*.dat", u"D:\\x.dat", 1},
    {u"C:\\KorDB\\Data", u"d:\\*.dat", u"D:\\x.dat", 1},
    {u"C:\\KorDB\\Data", u"\\temp\\*.dat", u"\\temp\\x.dat", 1},
    {u"C:\\KorDB\\Data", u"/temp/*.dat", u"\\temp\\x.dat", 1},
    {u"C:\\KorDB\\Data", u"\\\\server\\share\\*", u"\\\\SERVER\\share\\x", 1},
    {u"", u"*.dat", u"x.dat", 1},
    {nullptr, u"*.dat", u"x.dat", 1},
};

TEST(CRegexMatchwTest, Table) {
  for (const MatchCase& c : kCases) {
    // Names the failing row in the output. A null context is shown as "(null)", because a string
    // cannot be built from a null pointer.
    SCOPED_TRACE(vqwin::to_utf8_replacing(std::u16string(c.context ? c.context : u"(null)") + u" | " + c.pattern +
                                          u" | " + c.text));
    EXPECT_EQ(match(c.context, c.pattern, c.text), c.expected);
  }
}

TEST(CRegexMatchwTest, NoMatchClearsTheErrorLength) {
  char16_t err[1024];
  // Starts at the capacity, not at 0, so a 0 afterwards proves that the function wrote it. It is
  // set again before the second call for the same reason.
  int errLen = 1024;
  EXPECT_EQ(c_regex_matchw(u"", u"C:\\a", u"C:\\b", err, &errLen), 0);
  EXPECT_EQ(errLen, 0);
  errLen = 1024;
  EXPECT_EQ(c_regex_matchw(u"", u"C:\\a", u"C:\\A", err, &errLen), 1);
  EXPECT_EQ(errLen, 0);
}

TEST(CRegexMatchwTest, BadPatterns) {
  struct Case {
    const char16_t* context;
    const char16_t* pattern;
    const char16_t* message;
  };
  // Positions count from 0 in the pattern as given: in C:\data[ the bracket is character 7, and a[
  // still reports 1 although a context is put before it. A bad range is reported at its first
  // character, the z at 2 in x[z-a]. A separator inside a class leaves it unterminated, and a ]
  // right after [ or [! is a member, so [] has no end.
  const Case cases[] = {
      {u"", u"C:\\data[", u"unterminated character class at 7"},
      {u"", u"C:\\data\\[abc", u"unterminated character class at 8"},
      {u"", u"C:\\da[a\\b]", u"unterminated character class at 5"},
      {u"", u"C:\\da[a/b]", u"unterminated character class at 5"},
      {u"", u"[]", u"unterminated character class at 0"},
      {u"", u"[!]", u"unterminated character class at 0"},
      {u"", u"[!", u"unterminated character class at 0"},
      {u"", u"x[z-a]", u"invalid range in character class at 2"},
      {u"C:\\KorDB\\Data", u"a[", u"unterminated character class at 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vqwin::to_utf8_replacing(c.pattern));
    std::u16string message;
    // The text plays no part, as the pattern already fails to compile.
    EXPECT_EQ(match(c.context, c.pattern, u"C:\\data\\x", &message), 0);
    EXPECT_EQ(message, c.message);
  }
}

TEST(CRegexMatchwTest, NullArguments) {
  std::u16string message;
  // The pattern is checked before the text, each with a message of its own.
  EXPECT_EQ(match(u"", nullptr, u"C:\\x", &message), 0);
  EXPECT_EQ(message, u"null pattern");
  EXPECT_EQ(match(u"", u"C:\\x", nullptr, &message), 0);
  EXPECT_EQ(message, u"null text");

  // Without an error length nothing can be reported, but nothing breaks either.
  EXPECT_EQ(c_regex_matchw(u"", u"C:\\x", u"C:\\x", nullptr, nullptr), 1);
  EXPECT_EQ(c_regex_matchw(u"", u"C:\\x", u"C:\\y", nullptr, nullptr), 0);
  // The pattern is bad, but without a length to fill the caller sees the same 0 as for no match.
  EXPECT_EQ(c_regex_matchw(u"", u"[", u"C:\\y", nullptr, nullptr), 0);
  EXPECT_EQ(c_regex_matchw(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// An error never reads as "no match", whatever room the caller gave for the message.
TEST(CRegexMatchwTest, ErrorLengthWithLittleRoom) {
  // 33 characters long, so a buffer needs 34 units to take it whole.
  const std::u16string full = u"unterminated character class at 0";
  struct Case {
    bool buffer;
    int capacity;
    int errLen;
    std::u16string text;
  };
  // Without a buffer, or with a capacity of 1 or less, nothing is written and the full length of
  // 33 comes back. Capacity 5 leaves room for "unte" and the zero, and the length is then what was
  // written, 4. Capacity 34 just fits the whole message.
  const Case cases[] = {
      {false, 1024, int(full.size()), u""},
      {true, 0, int(full.size()), u""},
      {true, -5, int(full.size()), u""},
      {true, 1, int(full.size()), u""},
      {true, 5, 4, u"unte"},
      {true, int(full.size()) + 1, int(full.size()), full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    char16_t err[64];
    // Fills the buffer with a marker, so the test can tell an untouched buffer from one that got
    // an empty string.
    std::fill(std::begin(err), std::end(err), u'#');
    int errLen = c.capacity;
    EXPECT_EQ(c_regex_matchw(u"", u"[", u"x", c.buffer ? err : nullptr, &errLen), 0);
    EXPECT_EQ(errLen, c.errLen);
    if (!c.text.empty()) {
      EXPECT_EQ(std::u16string(err, c.text.size()), c.text);
      // The zero must follow directly after the shortened text.
      EXPECT_EQ(err[c.text.size()], u'\0');
    } else {
      EXPECT_EQ(err[0], u'#');
    }
  }
}

// Many stars against a long text that almost matches: a backtracking matcher takes
// exponential time here; this one reads the text once.
TEST(CRegexMatchwTest, StarsDoNotGoExponential) {
  // 200000 letters without a b: the stars can share them out in a huge number of ways, and each
  // way fails at the final b.
  std::u16string text(200000, u'a');
  EXPECT_EQ(match(u"", u"**a**a**a**a**a**a**a**b", text.c_str()), 0);
  // The same with single stars; the text has no separator, so they can reach just as far as double
  // ones.
  EXPECT_EQ(match(u"", u"*a*a*a*a*a*a*a*a*a*b", text.c_str()), 0);
  text += u'b';
  // With the b added the same pattern matches, so the 0 above came from the missing letter and not
  // from giving up on a long text.
  EXPECT_EQ(match(u"", u"**a**a**a**a**a**a**a**b", text.c_str()), 1);
  std::u16string deep;
  // Gives 20000 components of one letter each. The part a*a*a*a needs four letters a inside a
  // single component, as * does not cross a separator, so no starting point can succeed.
  for (int i = 0; i < 20000; ++i) deep += u"a\\";
  EXPECT_EQ(match(u"", u"**\\a*a*a*a\\**b", deep.c_str()), 0);
}

}  // namespace
