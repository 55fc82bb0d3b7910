/*
 * Checks the type names, the success test, the status text and the list splitter by direct calls,
 * with no driver involved.
 */
#include "components/sql/vlodbc.h"

#include <gtest/gtest.h>

#include "platform/vcl/classes/string_list.h"

namespace vlsql {
namespace {

// The table is indexed by the code itself, so the placeholders at 10 and 11 keep "Varchar" at 12.
TEST(Vlodbc, TypeNamesByCode) {
  EXPECT_STREQ(SQL_Data_Type[0], "Unknown");
  EXPECT_STREQ(SQL_Data_Type[4], "Integer");
  EXPECT_STREQ(SQL_Data_Type[5], "SQLSMALLINT");
  EXPECT_STREQ(SQL_Data_Type[10], "_10");
  EXPECT_STREQ(SQL_Data_Type[12], "Varchar");
}

// The refused codes include SQL_NO_DATA (100) and SQL_ERROR (-1).
TEST(Vlodbc, SucceededOnlyForSuccessAndSuccessWithInfo) {
  EXPECT_TRUE(SQL_SUCCEEDED(0));
  EXPECT_TRUE(SQL_SUCCEEDED(1));
  for (int16_t code : {100, -1, -2, 2, 99}) EXPECT_FALSE(SQL_SUCCEEDED(code)) << code;
}

TEST(Vlodbc, StatusTextIsEmpty) {
  for (int16_t status : {-1, 0, 7}) EXPECT_EQ(errDescript(status), u"") << status;
}

// The lists of installer answers; the buffer holds exactly count + 1 units, so a read
// past them is a sanitizer report.
TEST(Vlodbc, CharSetToListSplitsAtNulsAndStopsAtTheDoubleNul) {
  // Two NULs at once give one empty entry. A text that meets no NUL within count + 1 units is
  // gathered but never added, so "ab" with count 1 gives an empty list.
  const struct {
    std::u16string buffer;
    int32_t count;
    std::vector<std::u16string> expected;
  } cases[] = {
      {std::u16string(u"\0\0", 2), 1, {u""}},
      {std::u16string(u"a\0bc\0\0", 6), 5, {u"a", u"bc"}},
      {std::u16string(u"ab\0", 3), 2, {u"ab"}},
      {std::u16string(u"ab", 2), 1, {}},
  };
  auto list = vcl::NewScoped<vcl::TStringList>();
  for (const auto& c : cases) {
    // Left in the list to show that each call clears it first.
    list->Add(u"stale");
    auto copy = std::make_unique<char16_t[]>(c.buffer.size());
    std::copy(c.buffer.begin(), c.buffer.end(), copy.get());
    CharSetToList(copy.get(), c.count, list.get());
    ASSERT_EQ(list->Count(), int32_t(c.expected.size())) << c.count;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(list->Strings(int32_t(i)), c.expected[i]);
  }
}

}  // namespace
}  // namespace vlsql
