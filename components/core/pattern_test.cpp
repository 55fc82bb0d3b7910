/*
 * Checks the wildcard matcher through a table of mask and name pairs, then its case handling with
 * single calls.
 */
#include "components/core/pattern.h"

#include <gtest/gtest.h>

#include "platform/vcl/rtl/ansi.h"

namespace vl {
namespace {

// One row: a mask, a name and whether IsConfirm accepts the pair.
struct Case {
  const char16_t* mask;
  const char16_t* name;
  bool matches;
};

// The matcher's rules, consequences included: one pass, first occurrences, and a mask
// without "*" searched rather than anchored.
constexpr Case kCases[] = {
    {u"", u"abc", true},       {u"*", u"", true},           {u"**", u"", false},       {u"*", u"anything", true},
    {u"abc", u"abc", true},    {u"abc", u"abcd", false},    {u"abc", u"xabc", true},   {u"bc", u"bcbc", false},
    {u"a*", u"abc", true},     {u"a*", u"xa", false},       {u"*c", u"abc", true},     {u"*x", u"xax", false},
    {u"a*c", u"ac", true},     {u"a*bc", u"abcbc", false},  {u"c*m*r", u"customer", true},
    {u"a?c", u"abc", true},    {u"a?c", u"ac", false},      {u"a?c", u"abbc", false},  {u"?b*", u"b", false},
    {u"??", u"ab", true},      {u"a?", u"abc", false},      {u"b?", u"ab", true},      {u"a??*", u"a", true},
    {u"*?abc", u"Xabc", true}, {u"*?abc", u"abcXabc", false}, {u"*??b", u"xb", false}, {u"*??b", u"xyb", true},
    {u"T*", u"table", true},   {u"t*1", u"tab12", false},
};

// In "a*bc" against "abcbc" the "a" is anchored and "bc" is taken at its first occurrence, which
// leaves "bc" over and no star to absorb it, so the pair fails. A failing row prints both texts.
TEST(IsConfirm, FollowsTheSinglePass) {
  for (const Case& c : kCases) {
    EXPECT_EQ(IsConfirm(c.mask, c.name), c.matches) << vcl::ToAnsi(c.mask) << " / " << vcl::ToAnsi(c.name);
  }
}

TEST(IsConfirm, CaseMattersOnlyWhenAskedFor) {
  // The table accepts this same pair through IsConfirm, which ignores case.
  EXPECT_FALSE(IsConfirmCase(u"T*", u"table", true));
  EXPECT_TRUE(IsConfirmCase(u"t*", u"table", true));
  EXPECT_TRUE(IsConfirmCase(u"\u00c4*", u"\u00e4rger", false));  // the locale's upper case, not ASCII's
  EXPECT_FALSE(IsConfirmCase(u"\u00c4*", u"\u00e4rger", true));
}

}  // namespace
}  // namespace vl
