/*
 * Checks the string table that VlconstResStrings returns in two ways. The first test walks the
 * rows as data and holds them to an id range, an ascending order, distinct identifiers and
 * non-empty texts. The second goes through vcl::LoadResString and compares what an id loads with
 * the expected text, so it also covers the registration of the rows.
 */
#include "components/core/vlconst.h"

#include <gtest/gtest.h>

#include <set>

#include "components/core/testing/package_environment.h"
#include "platform/vcl/rtl/ansi.h"

namespace vl {
namespace {

using vcl::String;

TEST(Vlconst, RowsAscendUniqueInTheirRangeWithTheUnusedIdsLeftOut) {
  std::span<const vcl::ResString> rows = VlconstResStrings();
  // The range 65376 to 65535 holds 160 ids, and leaving out 65389, 65390 and 65391 gives 157. It
  // is an ASSERT because front() and back() below need a non-empty span.
  ASSERT_EQ(rows.size(), 157u);
  std::set<std::string> identifiers;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_GE(rows[i].id, 65376);
    EXPECT_LE(rows[i].id, 65535);
    EXPECT_TRUE(rows[i].id < 65389 || rows[i].id > 65391) << rows[i].id;
    if (i > 0) {
      // Strictly less, so a duplicate id fails as well as a misplaced one.
      EXPECT_LT(rows[i - 1].id, rows[i].id) << rows[i].identifier;
    }
    EXPECT_TRUE(identifiers.insert(rows[i].identifier).second) << rows[i].identifier;
    EXPECT_FALSE(String(rows[i].text).empty()) << rows[i].identifier;
  }
  EXPECT_EQ(rows.front().id, 65376);
  EXPECT_EQ(rows.back().id, 65535);
}

TEST(Vlconst, RegisteredTextsAreTheOnesTheMessagesUse) {
  struct Case {
    int32_t id;
    const char16_t* text;
  };
  for (const Case& c : {
           // An id without a row loads as an empty string.
           Case{65389, u""},
           Case{65453, u"ZMI error %d"},
           Case{65493, u". Alias name: "},
           Case{65495, u"Cannot locate the alias"},
           Case{65514, u"DSN not found"},
           Case{65417, u"Field '%s' not found"},
           Case{65383, u"Missing TableName property"},
           Case{65416, u"SVlNumericOverflow"},
           Case{65435, u"Bad data type"},
           Case{65392, u"A problem(s) detected during batch move"},
           Case{65511, u"Result"},
           Case{65535, u"Too many result parameters"},
       }) {
    EXPECT_EQ(vcl::LoadResString(c.id), String(c.text)) << c.id;
  }
  // These pairs are separate ids that carry the same text, so neither may be dropped as a
  // duplicate.
  EXPECT_EQ(vcl::LoadResString(65448), vcl::LoadResString(65513));
  EXPECT_EQ(vcl::LoadResString(65450), vcl::LoadResString(65515));
  EXPECT_EQ(vcl::LoadResString(SLoginError), u"Cannot connect to database '%s'");
}

}  // namespace
}  // namespace vl
