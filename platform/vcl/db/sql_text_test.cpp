/*
 * Runs both SQL readers over tables of statements and expected answers, refusals included. The
 * ORDER BY cases resolve column numbers against an opened sample dataset, and a last check passes
 * no dataset at all.
 */
#include "platform/vcl/db/sql_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/vcl/db/index_defs.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace vcl {
namespace {

// An empty expected table means the statement is refused. The cases cover aliases with and without
// AS, quoted and qualified names, and a sub-query in the select list, whose inner FROM must be
// passed over.
TEST(SqlTextTest, TheTableNameIsTheOneTableAfterFrom) {
  const struct {
    std::u16string_view sql;
    std::u16string_view table;
  } cases[] = {
      {u"select * from orders o where x = 1", u"orders"},
      {u"select * from orders", u"orders"},
      {u"SELECT a FROM orders AS o ORDER BY a", u"orders"},
      {u"select * from \"my table\"", u"my table"},
      {u"select * from sales.\"my table\" where 1=1", u"sales.my table"},
      {u"select * from t;", u"t"},
      {u"select (select max(x) from y) from t", u"t"},
      {u"select * from a, b", u""},
      {u"select * from a x, b y", u""},
      {u"select * from a join b on a.id = b.id", u""},
      {u"select * from a left outer join b on a.id = b.id", u""},
      {u"select * from a natural join b", u""},
      {u"select * from (select * from t) s", u""},
      {u"update t set a = 1", u""},
      {u"select 'from x' as f", u""},
      {u"select * from", u""},
      {u"select * from where", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    // The UTF-16 text is narrowed one unit at a time for the failure message, which suits these
    // ASCII statements.
    EXPECT_EQ(GetTableNameFromSQL(c.sql), c.table) << std::string(c.sql.begin(), c.sql.end());
  }
}

// A false `found` expects nil. In the sample data field 1 is Id and field 2 is Name, so "2, 1
// desc" must give Name;Id with Id descending, while 9 is beyond the fields and stays a plain name.
TEST(SqlTextTest, TheOrderByListBecomesAnIndexDefinition) {
  Scoped<testing::MemDataSet> data(testing::NewSampleMemDataSet());
  data->Open();
  const struct {
    std::u16string_view sql;
    bool found;
    std::u16string_view fields;
    std::u16string_view desc;
  } cases[] = {
      {u"select * from t order by a, b desc", true, u"a;b", u"b"},
      {u"select * from t ORDER BY t.a DESC, \"b c\" asc", true, u"a;b c", u"a"},
      {u"select * from t order by 2, 1 desc", true, u"Name;Id", u"Id"},
      {u"select * from t order by 9", true, u"9", u""},
      {u"select * from t order by a nulls last, b;", true, u"a;b", u""},
      {u"select * from t order by a limit 3", true, u"a", u""},
      {u"select * from (select * from u order by z) s order by a", true, u"a", u""},
      {u"select * from t", false, u"", u""},
      {u"select 'order by a' from t", false, u"", u""},
      {u"select * from t order by upper(a)", false, u"", u""},
      {u"select * from t order by", false, u"", u""},
      {u"select * from t order by a,", false, u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sql.begin(), c.sql.end()));
    // Scoped holds the definition because the caller owns it.
    Scoped<TIndexDef> def(GetIndexForOrderBy(c.sql, data.get()));
    ASSERT_EQ(def != nullptr, c.found);
    // A nil that was expected ends the case here, before the definition is read.
    if (!def) continue;
    EXPECT_EQ(def->Fields(), c.fields);
    EXPECT_EQ(def->DescFields(), c.desc);
    EXPECT_EQ(def->Collection(), nullptr);
  }
  // Without a dataset there is nothing to look the number up in, so it stays "1".
  Scoped<TIndexDef> without_data_set(GetIndexForOrderBy(u"select * from t order by 1", nullptr));
  EXPECT_EQ(without_data_set->Fields(), u"1");
}

}  // namespace
}  // namespace vcl
