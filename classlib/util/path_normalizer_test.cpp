// The path normaliser: its tables with either separator written, rooted texts whose
// ".." reaches the root, relative texts that keep their leading "..", and the slash
// types.
#include "classlib/util/path_normalizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "classlib/exception.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"

namespace vq::util {
namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test runs.
// Initialising a namespace-scope constant is what makes the registration happen before the tests
// start.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;

// Cuts each unit down to one char, so only ASCII comes through unchanged. The tables hold nothing
// else, and the result is used only in printed messages.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Both members point at literals, which live for the whole run, so a Case can be copied freely. A
// pointer carries no length, which is why the text with a zero inside has its own test below.
struct Case {
  const char16_t* input;
  const char16_t* expected;  // written with "\"
};
// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failing case would not show its text.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << narrow(c.input) << '"'; }

class NormalizeTest : public ::testing::TestWithParam<Case> {};

TEST_P(NormalizeTest, WithBackslash) {
  PathNormalizer normalizer(0);
  EXPECT_EQ(text(normalizer.normalize(String(GetParam().input))), GetParam().expected)
      << narrow(GetParam().input);
}

// Derives the expectation from the same table, so "..\a" becomes "../a". This works because a "\"
// in an expected text is always a separator, never part of a name.
TEST_P(NormalizeTest, WithSlashGivesTheSameWithSlashes) {
  std::u16string expected = GetParam().expected;
  for (char16_t& c : expected) {
    if (c == u'\\') c = u'/';
  }
  PathNormalizer normalizer(1);
  EXPECT_EQ(text(normalizer.normalize(String(GetParam().input))), expected) << narrow(GetParam().input);
}

// In "a/b/../c" the ".." takes "b" away and leaves "a\c". The inputs mix both separators to show
// that either is read, whichever one is written.
INSTANTIATE_TEST_SUITE_P(Names, NormalizeTest,
                         ::testing::Values(Case{u"a/b/../c", u"a\\c"}, Case{u"a//b", u"a\\b"},
                                           Case{u"a\\.\\b", u"a\\b"}, Case{u"x/./y", u"x\\y"},
                                           Case{u"a/b\\c", u"a\\b\\c"}));

// In "a/../../x" the first ".." removes "a" and the second finds nothing left to remove, so it
// stays and gives "..\x".
INSTANTIATE_TEST_SUITE_P(LeadingDots, NormalizeTest,
                         ::testing::Values(Case{u"./a", u"a"}, Case{u"../a", u"..\\a"},
                                           Case{u"../../a", u"..\\..\\a"}, Case{u"a/../../x", u"..\\x"},
                                           Case{u"././a", u"a"}));

// A ".." at the end keeps the separator before the removed name, so "a/b/.." gives "a\", but
// "a/.." leaves nothing at all. A text of only "." stays ".".
INSTANTIATE_TEST_SUITE_P(Endings, NormalizeTest,
                         ::testing::Values(Case{u"a/..", u""}, Case{u"a/b/..", u"a\\"}, Case{u"a/", u"a\\"},
                                           Case{u"x/.", u"x\\"}, Case{u".", u"."}, Case{u"..", u".."},
                                           Case{u"./", u".\\"}, Case{u"../", u"..\\"}, Case{u"", u""},
                                           Case{u"./.", u".\\"}, Case{u"../.", u"..\\"}));

// Dots count as a component only when they fill it alone as "." or "..": "..." and "..x" are
// ordinary names.
INSTANTIATE_TEST_SUITE_P(DotsInNames, NormalizeTest,
                         ::testing::Values(Case{u".x", u".x"}, Case{u"..x", u"..x"}, Case{u"/.x", u"\\.x"},
                                           Case{u"/...", u"\\..."}, Case{u"a/...b", u"a\\...b"},
                                           Case{u"a./b..", u"a.\\b.."}));

// A ".." never removes the root separator; at the root it is dropped.
INSTANTIATE_TEST_SUITE_P(Rooted, NormalizeTest,
                         ::testing::Values(Case{u"\\a\\..\\b", u"\\b"}, Case{u"\\a\\..\\..\\b", u"\\b"},
                                           Case{u"\\..", u"\\"}, Case{u"\\..\\", u"\\"}, Case{u"\\..\\b", u"\\b"},
                                           Case{u"\\a\\..", u"\\"}, Case{u"\\a\\..\\..", u"\\"},
                                           Case{u"\\a\\b\\..\\..\\c", u"\\c"}, Case{u"\\a\\..\\.\\b", u"\\b"},
                                           Case{u"\\a\\..\\..\\.b", u"\\.b"}, Case{u"//a/../b", u"\\b"},
                                           Case{u"\\", u"\\"}, Case{u"\\.", u"\\"}));

// A ".." that follows kept ".." components is kept as well, so no ".." is lost.
INSTANTIATE_TEST_SUITE_P(RelativeDotDots, NormalizeTest,
                         ::testing::Values(Case{u"../a/../../b", u"..\\..\\b"}, Case{u"../a/../..", u"..\\.."},
                                           Case{u"../../a/../../b", u"..\\..\\..\\b"},
                                           Case{u"../a/..", u"..\\"}, Case{u"../a/../", u"..\\"},
                                           Case{u"a/../../b/../c", u"..\\c"}));

TEST(PathNormalizerTest, StopsAtAZeroInsideTheText) {
  // Nine units are passed on: "a/b", the zero, then "/../c". The result "a\b" shows that nothing
  // after the zero is read, since the ".." there would have removed "b".
  const char16_t raw[] = u"a/b\0/../c";
  PathNormalizer normalizer(0);
  EXPECT_EQ(text(normalizer.normalize(String(raw, 9))), u"a\\b");
}

// The first text is rooted and the others are not. A rooted flag left over from it would drop the
// ".." that the last call must keep.
TEST(PathNormalizerTest, OneNormaliserServesCallAfterCall) {
  PathNormalizer normalizer(2);
  EXPECT_EQ(text(normalizer.normalize(String(u"\\a\\..\\.."))), u"\\");
  EXPECT_EQ(text(normalizer.normalize(String(u"."))), u".");
  EXPECT_EQ(text(normalizer.normalize(String(u"a/../../x"))), u"..\\x");
}

TEST(PathNormalizerTest, RefusesOtherSlashTypes) {
  // -1 and 3 lie just outside the accepted range of 0 to 2.
  for (int32_t type : {-1, 3, 47}) {
    try {
      PathNormalizer normalizer(type);
      // Reached only when the constructor returns. The failure is not fatal, so the remaining
      // types are still tried.
      ADD_FAILURE() << type;
    } catch (const Exception& e) {
      EXPECT_EQ(text(e.getDescription()), u"Invalid slash type specified.");
      EXPECT_EQ(e.getResult(), E_FAIL);
    }
  }
}

}  // namespace
}  // namespace vq::util
