/*
 * Runs DetermineWhereClause over a table of statements and compares its result and both positions.
 */
#include "components/sql/where_clause_locator.h"

#include <gtest/gtest.h>

namespace vlsql {
namespace {

TEST(WhereClauseLocatorTest, FindsTheConditionOfASelect) {
  // Positions count bytes from 1: after "select a from t where " the condition starts at 23. The
  // two-byte character in the quoted case takes 28 and 29, so the closing quote is at 30.
  const struct {
    const char* sql;
    bool result;
    int32_t start, end;
  } cases[] = {
      {"select a from t where x = 1 and y = 'a, b' order by a", true, 23, 42},
      {"select a from t", true, -1, -1},
      {"update t set a = 1 where b = 2", false, -1, -1},
      {"select a from t where x in (1, 2)", true, 23, 33},
      {"select a from t where x = 1 union select a from u", false, -1, -1},
      {"select a from t where x = '\xC3\xA9' group by x", true, 23, 30},
      {"SELECT a\r\nFROM t\tWHERE\nx=1;", true, 24, 26},
      {"select a from t where", true, -1, -1},
      {"select a from t where x = 1 having y", true, 23, 27},
      {"", false, -1, -1},
      {"select a from t where x = 'open", true, 23, 31},
  };
  for (const auto& c : cases) {
    // Starting from 0 shows that the call itself writes the -1.
    int32_t start = 0, end = 0;
    EXPECT_EQ(DetermineWhereClause(c.sql, start, end), c.result) << c.sql;
    EXPECT_EQ(start, c.start) << c.sql;
    EXPECT_EQ(end, c.end) << c.sql;
  }
}

}  // namespace
}  // namespace vlsql
