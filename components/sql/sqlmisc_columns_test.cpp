/*
 * Checks how result columns are described and laid out, and how SQL type codes map to field and C
 * types. Most column tests run a scripted "select *" on a mock statement, let SetColumnInfo fill a
 * collection from it, then compare offsets, sizes and attributes with worked numbers. The
 * statement has to be executed before it is described, since the description is read from its open
 * result. Other tests bypass the driver: one lays columns out by hand, and the type table test
 * calls the mapping functions directly.
 */
#include "components/sql/sqlmisc_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sqlmisc_records.h"
#include "components/sql/testing/mock_statement.h"
#include "components/sql/testing/message_of.h"
#include "components/sql/testing/package_environment.h"

namespace vlsql {
namespace {

using testing::MockColumn;
using testing::MockScript;
using testing::MockStatement;

// A collection described from a mock result of `columns`.
class Described {
 public:
  // The comma expression adds the result to the by-value `script` before the statement is built
  // from it, so answers a caller scripted beforehand, such as a failing SQLDescribeCol, stay in
  // place and the caller's own script is untouched. An exception from SetColumnInfo leaves through
  // this constructor, which is what the failure test relies on.
  Described(const std::vector<MockColumn>& columns, vl::TVlCursorType type, MockScript script = MockScript())
      : statement_((Script(script, columns), script)) {
    EXPECT_TRUE(SQL_SUCCEEDED(statement_.Execute("select *")));
    columns_ = vcl::NewScoped<TSQLColumnInfoCollection>(nullptr);
    columns_->SetColumnInfo(statement_.get(), type);
  }
  TSQLColumnInfoCollection* operator->() const { return columns_.get(); }
  TSQLColumnInfo* Column(int i) const { return columns_->GetItem(i); }
  const MockStatement& Statement() const { return statement_; }

 private:
  // The text given to Result has to equal the one the constructor executes, and the columns are
  // added in order, so index i of `columns` becomes Column(i).
  static void Script(MockScript& script, const std::vector<MockColumn>& columns) {
    script.Result("select *");
    for (const MockColumn& column : columns) script.Column(column);
  }
  MockStatement statement_;
  vcl::Scoped<TSQLColumnInfoCollection> columns_;
};

using testing::MessageOf;

TEST(SqlColumnsTest, CachedAndBoundLayoutsOfACharAndAnInteger) {
  const std::vector<MockColumn> columns = {{"c", SQL_CHAR, 10, 0, 1}, {"i", SQL_INTEGER, 10, 0, 1}};
  Described cached(columns, vl::ctCached);
  EXPECT_EQ(cached->RecordSize(), 23u);
  // The first column starts at 13 (4 + 8 + 1). The char takes a flag, 11 data bytes and an 8-byte
  // length, 20 in all; the integer takes 1 + 10 + 8 = 19.
  EXPECT_EQ(cached->BindRecordSize(), 52u) << "4 + 8 + 1 + 20 + 19";
  EXPECT_EQ(cached.Column(0)->IsNotNullOffset, 0u);
  EXPECT_EQ(cached.Column(0)->DataOffset, 1u);
  // In the cached layout each column is a flag byte followed by its data, with no length field:
  // the char fills 1 to 11, so the next flag is at 12.
  EXPECT_EQ(cached.Column(1)->IsNotNullOffset, 12u);
  EXPECT_EQ(cached.Column(1)->DataOffset, 13u);
  EXPECT_EQ(cached->MaxColumnSize(), 11u);
  EXPECT_TRUE(cached->CanModify());
  Described bound(columns, vl::ctDynamic);
  EXPECT_EQ(bound.Column(0)->IsNotNullOffset, 13u);
  EXPECT_EQ(bound.Column(0)->DataOffset, 14u);
  // 13 + 20 = 33. The length field after the char's data, at 25 to 32, is what moves this flag
  // further than in the cached layout.
  EXPECT_EQ(bound.Column(1)->IsNotNullOffset, 33u);
  EXPECT_EQ(bound.Column(1)->DataOffset, 34u);
}

TEST(SqlColumnsTest, SizesByType) {
  MockColumn wide("w", SQL_WVARCHAR, 10, 0, 1);
  MockColumn big("b", SQL_BIGINT, 19, 0, 1);
  // The numeric rows cover both sides of the buffer size: precision 10 gives a cbMax of 12 and a
  // buffer of 38, while precision 40 gives 42 and needs 43. The wide text of 10 characters takes
  // (10 + 1) * 2 = 22 bytes. A big integer is turned into SQL_CHAR with 19 + 1 bytes, and the
  // varbinary keeps only one byte in the record.
  const struct {
    MockColumn column;
    int16_t col_typ;
    uint32_t cb_max, buffer_max, real_data_size, precision;
    int16_t scale;
  } cases[] = {
      {{"n", SQL_NUMERIC, 10, 2, 1}, SQL_NUMERIC, 12, 38, 38, 8, 2},
      {{"n40", SQL_NUMERIC, 40, 40, 1}, SQL_NUMERIC, 42, 43, 38, 8, 32},
      {wide, SQL_WVARCHAR, 10, 22, 22, 10, 0},
      {big, SQL_CHAR, 19, 20, 20, 21, 0},
      {{"vb", SQL_VARBINARY, 100, 0, 1}, SQL_VARBINARY, 2'000'000'000, 1, 1, 100, 0},
      {{"odd", -150, 7, 0, 1}, -150, 7, 7, 7, 7, 0},
  };
  for (const auto& c : cases) {
    // Each case is described as the only column, so no neighbour can influence its sizes.
    Described d({c.column}, vl::ctCached);
    const TSQLColumnInfo* column = d.Column(0);
    EXPECT_EQ(column->ColTyp, c.col_typ) << c.column.name;
    EXPECT_EQ(column->cbMax, c.cb_max) << c.column.name;
    EXPECT_EQ(column->BufferMax, c.buffer_max) << c.column.name;
    EXPECT_EQ(column->RealDataSize, c.real_data_size) << c.column.name;
    EXPECT_EQ(column->Precision, c.precision) << c.column.name;
    EXPECT_EQ(column->Scale, c.scale) << c.column.name;
  }
}

TEST(SqlColumnsTest, DescribedAttributes) {
  MockColumn slow("slow", SQL_VARCHAR, 5, 0, 1);
  slow.updatable = SQL_ATTR_READONLY;
  slow.table = "  ";
  // Three "still executing" answers come before the real one, so the table name has to be asked
  // for four times.
  slow.table_still = 3;
  MockColumn fixed("fixed", SQL_VARCHAR, 5, 0, 1);
  fixed.updatable = SQL_ATTR_READONLY;
  fixed.table = "T";
  MockColumn counter("counter", SQL_SMALLINT, 5, 0, 0);
  // Both counters report themselves as auto-unique, but AutoInc is expected for the integer only,
  // not for the smallint.
  counter.auto_unique = 1;
  MockColumn serial("serial", SQL_INTEGER, 10, 0, 0);
  serial.auto_unique = 1;
  serial.is_unsigned = 1;
  // unixODBC refuses every other call on a statement after a "still executing" answer
  // of SQLColAttribute, so the slow column comes last.
  Described d({fixed, counter, serial, slow}, vl::ctCached);
  EXPECT_EQ(d.Column(3)->Updatable, SQL_ATTR_WRITE) << "a read-only column without a table is writable";
  // The slow column is the fourth, hence the 4 in the logged arguments: three repeated calls and
  // the one that succeeds.
  EXPECT_EQ(d.Statement().Log().Count("SQLColAttribute", ", 4, " + std::to_string(SQL_DESC_TABLE_NAME) + ")"), 4u);
  EXPECT_EQ(d.Column(0)->Updatable, SQL_ATTR_READONLY);
  EXPECT_FALSE(d->CanModify());
  EXPECT_EQ(d.Column(1)->AutoInc, 0);
  EXPECT_EQ(d.Column(1)->Nullable, 0);
  EXPECT_EQ(d.Column(2)->AutoInc, 1);
  EXPECT_FALSE(d.Column(2)->IsSigned);
  // The unsigned attribute has to reach the C type: with IsSigned false, an SQL_INTEGER is fetched
  // as SQL_C_ULONG instead of SQL_C_SLONG.
  EXPECT_EQ(SetCDataType(d.Column(2)->ColTyp, d.Column(2)->IsSigned), SQL_C_ULONG);
  EXPECT_EQ(d.Column(3)->ColumnName, "slow");
}

TEST(SqlColumnsTest, UnfilledCollectionAndFailedDescription) {
  vcl::Scoped<TSQLColumnInfoCollection> columns = vcl::NewScoped<TSQLColumnInfoCollection>(nullptr);
  // The unary plus turns each lambda into a plain function pointer. Without it the three have
  // different types and the braced list has no common element type to deduce.
  for (auto action : {+[](TSQLColumnInfoCollection* c) { (void)c->RecordSize(); },
                      +[](TSQLColumnInfoCollection* c) { (void)c->BindRecordSize(); },
                      +[](TSQLColumnInfoCollection* c) { (void)c->CanModify(); }}) {
    EXPECT_EQ(MessageOf([&] { action(columns.get()); }), u"Collection not filled");
  }
  MockScript script;
  // The first column is described normally and the second fails, so the error arises with the
  // collection partly built. The diagnostic's native code 7 has to arrive in the exception.
  script.Answer("SQLDescribeCol", 2, SQL_ERROR, {{"HY000", 7, "Describe failed"}});
  try {
    Described d({{"a", SQL_INTEGER, 10, 0, 1}, {"b", SQL_INTEGER, 10, 0, 1}}, vl::ctCached, script);
    FAIL() << "nothing raised";
  } catch (const EVlSqlEngineError& error) {
    ASSERT_GT(error.ErrorCount(), 0);
    EXPECT_EQ(error.Errors(0)->NativeError(), 7);
  }
  MockStatement statement(MockScript().Result("select *").Column({"a", SQL_INTEGER, 10, 0, 1}));
  statement.Execute("select *");
  // The same collection is filled successfully first, so the later check shows that a failure
  // clears an earlier filled state instead of merely never setting it.
  columns->SetColumnInfo(statement.get(), vl::ctCached);
  EXPECT_TRUE(columns->Filled());
  MockStatement failing(MockScript().Answer("SQLDescribeCol", 1, SQL_ERROR).Result("select *").Column(
      {"a", SQL_INTEGER, 10, 0, 1}));
  failing.Execute("select *");
  EXPECT_THROW(columns->SetColumnInfo(failing.get(), vl::ctCached), EVlSqlEngineError);
  EXPECT_FALSE(columns->Filled()) << "a failed description leaves the collection unfilled";
}

// The driver manager turns ODBC 2 date codes into ODBC 3 ones, so these are laid out by
// hand: a data area of the column size and no conversion.
TEST(SqlColumnsTest, OdbcTwoDateCodesKeepTheirSize) {
  const struct {
    int16_t sql;
    uint32_t size;
    vcl::TFieldType field;
    int16_t c_type;
  } cases[] = {{SQL_DATE, 10, vcl::ftDate, SQL_C_TYPE_DATE},
               {SQL_TIME, 8, vcl::ftTime, SQL_C_TYPE_TIME},
               {SQL_TIMESTAMP, 19, vcl::ftDateTime, SQL_C_TYPE_TIMESTAMP}};
  vcl::Scoped<TSQLColumnInfoCollection> columns = vcl::NewScoped<TSQLColumnInfoCollection>(nullptr);
  for (const auto& c : cases) {
    TSQLColumnInfo* column = columns->Add();
    column->ColTyp = c.sql;
    column->cbMax = c.size;
    SetColumnSizes(column);
    EXPECT_EQ(column->BufferMax, c.size) << c.sql;
    EXPECT_EQ(column->RealDataSize, c.size) << c.sql;
    EXPECT_EQ(SetDataType(c.sql, true), c.field) << c.sql;
    EXPECT_EQ(SetCDataType(c.sql, true), c.c_type) << c.sql;
    // Every byte is 0x42, so the null flag is nonzero and ConvertFetchedColumn goes on to its type
    // switch. The ODBC 2 codes have no case there, and the record has to come back unchanged.
    std::vector<uint8_t> record(1 + c.size, 0x42);
    column->DataOffset = 1;
    ConvertFetchedColumn(*column, record.data());
    EXPECT_EQ(record, std::vector<uint8_t>(1 + c.size, 0x42)) << "no conversion";
  }
}

TEST(SqlTypeTableTest, BothDirections) {
  // Signedness changes the field type only for the small integers (ftSmallint or ftWord). For
  // SQL_INTEGER it changes just the C type, and the other rows ignore it.
  const struct {
    int16_t sql;
    vcl::TFieldType signed_field, unsigned_field;
    int16_t signed_c, unsigned_c;
  } types[] = {
      {SQL_CHAR, vcl::ftString, vcl::ftString, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_NUMERIC, vcl::ftBCD, vcl::ftBCD, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_BIGINT, vcl::ftBCD, vcl::ftBCD, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_INTEGER, vcl::ftInteger, vcl::ftInteger, SQL_C_SLONG, SQL_C_ULONG},
      {SQL_SMALLINT, vcl::ftSmallint, vcl::ftWord, SQL_C_SSHORT, SQL_C_USHORT},
      {SQL_TINYINT, vcl::ftSmallint, vcl::ftWord, SQL_C_STINYINT, SQL_C_UTINYINT},
      {SQL_BIT, vcl::ftBoolean, vcl::ftBoolean, SQL_C_DEFAULT, SQL_C_DEFAULT},
      {SQL_REAL, vcl::ftFloat, vcl::ftFloat, SQL_C_DEFAULT, SQL_C_DEFAULT},
      {SQL_DOUBLE, vcl::ftFloat, vcl::ftFloat, SQL_C_DOUBLE, SQL_C_DOUBLE},
      {SQL_TYPE_TIMESTAMP, vcl::ftDateTime, vcl::ftDateTime, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
      {SQL_DATE, vcl::ftDate, vcl::ftDate, SQL_C_TYPE_DATE, SQL_C_TYPE_DATE},
      {SQL_LONGVARCHAR, vcl::ftMemo, vcl::ftMemo, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_LONGVARBINARY, vcl::ftBlob, vcl::ftBlob, SQL_C_BINARY, SQL_C_BINARY},
      {SQL_BINARY, vcl::ftBytes, vcl::ftBytes, SQL_C_BINARY, SQL_C_BINARY},
      {SQL_WCHAR, vcl::ftWideString, vcl::ftWideString, SQL_C_WCHAR, SQL_C_WCHAR},
      {-150, vcl::ftUnknown, vcl::ftUnknown, SQL_C_DEFAULT, SQL_C_DEFAULT},
  };
  for (const auto& t : types) {
    EXPECT_EQ(SetDataType(t.sql, true), t.signed_field) << t.sql;
    EXPECT_EQ(SetDataType(t.sql, false), t.unsigned_field) << t.sql;
    EXPECT_EQ(SetCDataType(t.sql, true), t.signed_c) << t.sql;
    EXPECT_EQ(SetCDataType(t.sql, false), t.unsigned_c) << t.sql;
  }
  // The way back is not an exact inverse: SQL_BIGINT maps to ftBCD above, but ftBCD maps to
  // SQL_NUMERIC here.
  const struct {
    vcl::TFieldType field;
    int16_t sql;
  } back[] = {{vcl::ftFixedChar, SQL_CHAR}, {vcl::ftWord, SQL_SMALLINT}, {vcl::ftAutoInc, SQL_INTEGER},
              {vcl::ftCurrency, SQL_FLOAT}, {vcl::ftBCD, SQL_NUMERIC}, {vcl::ftVarBytes, SQL_VARBINARY},
              {vcl::ftGraphic, SQL_LONGVARBINARY}, {vcl::ftFmtMemo, SQL_LONGVARCHAR}, {vcl::ftWideString, SQL_WCHAR},
              {vcl::ftLargeint, SQL_BIGINT}, {vcl::ftVariant, 99}, {vcl::ftTime, SQL_TYPE_TIME}};
  for (const auto& b : back) EXPECT_EQ(SetSQLDataType(b.field), b.sql) << int(b.field);
}

}  // namespace
}  // namespace vlsql
