/*
 * Pins the exact results of the trimming, case folding and comparison functions. The plain forms
 * are expected to fold ASCII letters only, the Ansi forms accented and Greek letters too, and the
 * comparisons to return exactly -1, 0 or 1. The tests share no state.
 */
#include "platform/vcl/rtl/text.h"

#include <gtest/gtest.h>

namespace vcl {
namespace {

TEST(TrimTest, RemovesBlanksAndControlCharacters) {
  EXPECT_EQ(Trim(u"  ab c \t\r\n"), u"ab c");
  // The literal is split because a hex escape takes in all hex digits that follow it: a and b
  // would become part of the character's number.
  EXPECT_EQ(TrimLeft(u" \x01" u"ab "), u"ab ");
  EXPECT_EQ(TrimRight(u"ABC  "), u"ABC");
  EXPECT_EQ(TrimRight(u"   "), u"");
  EXPECT_EQ(Trim(u""), u"");
  EXPECT_EQ(Trim(u"\u00a0x\u00a0"), u"\u00a0x\u00a0") << "only up to U+0020";
}

TEST(CaseTest, PlainFormsFoldAsciiOnlyAnsiFormsFollowTheLocale) {
  EXPECT_EQ(UpperCase(u"\u00e9a"), u"\u00e9A");
  EXPECT_EQ(LowerCase(u"\u00c9A"), u"\u00c9a");
  EXPECT_EQ(AnsiUpperCase(u"\u00e9a"), u"\u00c9A");
  EXPECT_EQ(AnsiLowerCase(u"\u00c9A\u03a3"), u"\u00e9a\u03c3");
  EXPECT_TRUE(SameText(u"Backup", u"BACKUP"));
  EXPECT_FALSE(SameText(u"\u00e9", u"\u00c9"));
  EXPECT_TRUE(AnsiSameText(u"\u00c9mile", u"\u00e9MILE"));
  EXPECT_FALSE(AnsiSameText(u"Emile", u"\u00c9mile"));
}

TEST(CompareTest, Orders) {
  struct Case {
    const char* name;
    int result;
    int expected;
  };
  // Folded to upper case, _ (U+005F) comes after A (U+0041), hence 1; folding to lower case would
  // put it before a (U+0061). In AnsiCompareStr case only breaks ties: a sorts before A, yet A
  // still sorts before b.
  const Case cases[] = {
      {"CompareText ignores ASCII case", CompareText(u"abc", u"ABC"), 0},
      {"CompareText folds to upper case", CompareText(u"_", u"a"), 1},
      {"CompareText prefix first", CompareText(u"ab", u"ABC"), -1},
      {"CompareText keeps other letters", CompareText(u"\u00e9", u"\u00c9"), 1},
      {"AnsiCompareStr lower case first", AnsiCompareStr(u"a", u"A"), -1},
      {"AnsiCompareStr letters before case", AnsiCompareStr(u"A", u"b"), -1},
      {"AnsiCompareStr equal", AnsiCompareStr(u"abc", u"abc"), 0},
      {"AnsiCompareStr longer after", AnsiCompareStr(u"abc", u"ab"), 1},
      {"AnsiCompareStr empty texts", AnsiCompareStr(u"", u""), 0},
      {"AnsiCompareText ignores case", AnsiCompareText(u"\u00e9T\u00e9", u"\u00c9t\u00c9"), 0},
      {"AnsiCompareText orders letters", AnsiCompareText(u"a", u"B"), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

}  // namespace
}  // namespace vcl
