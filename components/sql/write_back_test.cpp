/*
 * Checks the exact text and the bound parameters of the write-back statements against small
 * hand-made records, with no database involved. A `Row` lays out its columns, takes values in ODBC
 * form and hands its record to BuildList; the tests pass the resulting lists to the statement
 * functions and compare the outcome. Each test builds its own rows, so no state is shared between
 * them. Values have to be set before a list is made, as a list reflects the record at that moment.
 */
#include "components/sql/write_back.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/sql/sqlmisc_columns.h"
#include "components/sql/sqlmisc_records.h"
#include "components/sql/testing/message_of.h"
#include "components/sql/vlodbc.h"

namespace vlsql {
namespace {

using testing::MessageOf;

// `size` becomes the column's `cbMax`; `scale` is given only for the decimal column.
struct ColumnSpec {
  const char* name;
  int16_t type;
  uint32_t size;
  int16_t scale = 0;
};

// Columns laid out as the cached layout lays them out, and one record of them whose
// values are written in ODBC form and converted as a fetch converts them.
class Row {
 public:
  explicit Row(std::initializer_list<ColumnSpec> specs) : columns_(vcl::NewScoped<TSQLColumnInfoCollection>(nullptr)) {
    uint32_t offset = 0;
    for (const ColumnSpec& spec : specs) {
      TSQLColumnInfo* column = columns_->Add();
      column->ColumnName = spec.name;
      column->ColTyp = spec.type;
      column->cbMax = spec.size;
      column->Scale = spec.scale;
      // Needs the type and size set above; the offset of the next column depends on the
      // `BufferMax` read after it.
      SetColumnSizes(column);
      column->IsNotNullOffset = offset;
      column->DataOffset = offset + 1;
      offset += 1 + column->BufferMax;
    }
    // Zero-filled, so every column is NULL until Set gives it a value.
    record_.assign(offset + kLengthSlotSize, 0);
  }
  // `bytes` in ODBC form; nullptr for NULL.
  void Set(int index, const void* bytes, size_t size) {
    const TSQLColumnInfo& column = *columns_->GetItem(index);
    // Clears the whole buffer first, so that a shorter value leaves no tail of the former one: "X"
    // set over "O'Brien" would otherwise keep "'Brien" behind it.
    std::memset(record_.data() + column.DataOffset, 0, column.BufferMax);
    record_[column.IsNotNullOffset] = bytes != nullptr ? 1 : 0;
    // A NULL ends here, with its flag at 0 and its buffer zeroed, and skips the conversion. The
    // column's type therefore doesn't matter for a NULL.
    if (bytes == nullptr) return;
    // A value longer than the buffer is cut to `BufferMax` without notice.
    std::memcpy(record_.data() + column.DataOffset, bytes, std::min<size_t>(size, column.BufferMax));
    ConvertFetchedColumn(column, record_.data());
  }
  // strlen is not called for a null pointer. The terminator isn't counted in the size.
  void SetText(int index, const char* text) { Set(index, text, text == nullptr ? 0 : std::strlen(text)); }
  template <class T>
  void SetValue(int index, const T& value) {
    // The size comes from the C++ type, so the argument must have the column's exact ODBC type:
    // int32_t for SQL_INTEGER, float for SQL_REAL.
    Set(index, &value, sizeof value);
  }

  const TSQLColumnInfoCollection& Columns() const { return *columns_; }
  const TSQLColumnInfo& Column(int index) const { return *columns_->GetItem(index); }
  const uint8_t* Record() const { return record_.data(); }
  // Empty `blobs` means the list isn't for an insert with BLOB data; otherwise it holds one size
  // per column.
  WriteBackText List(WriteBackList kind, ValueForm form = ValueForm::kBound, std::vector<int32_t> blobs = {}) const {
    return BuildList(*columns_, kind, record_.data(), blobs, form);
  }

 private:
  vcl::Scoped<TSQLColumnInfoCollection> columns_;
  std::vector<uint8_t> record_;
};

// Takes `length` bytes, so it suits only parameters that carry data: the length of a
// data-at-execution one is a negative code.
std::string Bytes(const WriteBackParam& param) {
  return std::string(param.bytes.begin(), param.bytes.begin() + std::ptrdiff_t(param.length));
}

// MEMO is never set and stays NULL, yet it appears in no where or set list because it is a BLOB.
Row SampleRow() {
  Row row({{"ID", SQL_INTEGER, 10}, {"NAME", SQL_VARCHAR, 10}, {"MEMO", SQL_LONGVARCHAR, 100}});
  row.SetValue(0, int32_t{1});
  row.SetText(1, "O'Brien");
  return row;
}

TEST(WriteBackTest, CountAndUpdateBindEveryValueInMarkerOrder) {
  Row row = SampleRow();
  const WriteBackText where = row.List(WriteBackList::kWhere);
  const WriteBackText count = CountStatement("T", where);
  EXPECT_EQ(count.text, "SELECT COUNT(*) FROM T WHERE \"ID\" = ? AND \"NAME\" = ?");
  ASSERT_EQ(count.params.size(), 2u);
  EXPECT_EQ(count.params[0].c_type, SQL_C_SLONG);
  EXPECT_EQ(count.params[0].sql_type, SQL_INTEGER);
  int32_t id = 0;
  std::memcpy(&id, count.params[0].bytes.data(), sizeof id);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(count.params[1].c_type, SQL_C_CHAR);
  // `size` is the declared width of the column, 10, while `length` below is the 7 bytes of this
  // value.
  EXPECT_EQ(count.params[1].size, 10u);
  EXPECT_EQ(Bytes(count.params[1]), "O'Brien");
  EXPECT_EQ(count.params[1].length, 7);

  // The set list comes from the changed row and the where list from the old one, so the update
  // looks for the row by its former values.
  Row changed = SampleRow();
  changed.SetText(1, "X");
  const WriteBackText update = UpdateStatement("T", changed.List(WriteBackList::kSet), where);
  EXPECT_EQ(update.text, "UPDATE T SET \"ID\" = ?, \"NAME\" = ? WHERE \"ID\" = ? AND \"NAME\" = ?");
  // Set parameters precede where parameters: 1, X, 1, O'Brien. Index 1 is thus the new name and
  // index 3 the old one.
  ASSERT_EQ(update.params.size(), 4u);
  EXPECT_EQ(Bytes(update.params[1]), "X");
  EXPECT_EQ(Bytes(update.params[3]), "O'Brien");
  EXPECT_EQ(DeleteStatement("T", where).text, "DELETE FROM T WHERE \"ID\" = ? AND \"NAME\" = ?");
}

TEST(WriteBackTest, LiteralFormPastesTheValuesQuoted) {
  Row row = SampleRow();
  EXPECT_EQ(CountStatement("T", row.List(WriteBackList::kWhere, ValueForm::kLiteral)).text,
            "SELECT COUNT(*) FROM T WHERE \"ID\" = 1 AND \"NAME\" = 'O''Brien'");
  EXPECT_TRUE(row.List(WriteBackList::kWhere, ValueForm::kLiteral).params.empty());
  Row binary({{"B", SQL_BINARY, 2}});
  binary.Set(0, "\x01\xAB", 2);
  // Binary bytes are written as two hex digits each, so 2 bytes make 4 digits.
  EXPECT_EQ(binary.List(WriteBackList::kValues, ValueForm::kLiteral).text, "'01AB'");
}

TEST(WriteBackTest, NullsStayTextAndEverySeparatorFollowsAnItem) {
  Row row = SampleRow();
  row.SetText(1, nullptr);
  EXPECT_EQ(row.List(WriteBackList::kWhere).text, "\"ID\" = ? AND \"NAME\" IS NULL");
  EXPECT_EQ(row.List(WriteBackList::kSet).text, "\"ID\" = ?, \"NAME\" = NULL");
  // The NULL has no marker, so it must have no parameter either, or the later ones would shift.
  EXPECT_EQ(row.List(WriteBackList::kSet).params.size(), 1u);
  // With the NULL in first place the separator must still appear exactly once.
  Row first_null = SampleRow();
  first_null.SetText(0, nullptr);
  EXPECT_EQ(first_null.List(WriteBackList::kSet).text, "\"ID\" = NULL, \"NAME\" = ?");
}

TEST(WriteBackTest, InsertLeavesNullsOutAndSendsBlobsAtExecution) {
  Row row = SampleRow();
  row.SetValue(0, int32_t{5});
  row.SetText(1, nullptr);
  // A NULL column is missing from both lists, which keeps names and markers paired.
  EXPECT_EQ(InsertStatement("T", row.List(WriteBackList::kColumns), row.List(WriteBackList::kValues)).text,
            "INSERT INTO T (\"ID\") VALUES (?)");
  // Sizes go by column index, so the 3 belongs to MEMO. It is sent although the record holds NULL
  // there.
  const std::vector<int32_t> blobs = {0, 0, 3};
  const WriteBackText insert = InsertStatement("T", row.List(WriteBackList::kColumns, ValueForm::kBound, blobs),
                                               row.List(WriteBackList::kValues, ValueForm::kBound, blobs));
  EXPECT_EQ(insert.text, "INSERT INTO T (\"ID\", \"MEMO\") VALUES (?, ?)");
  ASSERT_EQ(insert.params.size(), 2u);
  EXPECT_FALSE(insert.params[0].at_exec);
  EXPECT_TRUE(insert.params[1].at_exec);
  // The column index, not the marker position: NAME is left out, so MEMO is the second marker but
  // still column 2.
  EXPECT_EQ(insert.params[1].column, 2);
  EXPECT_EQ(insert.params[1].length, SQL_DATA_AT_EXEC);
  // A BLOB never joins a where or set list.
  EXPECT_EQ(row.List(WriteBackList::kWhere, ValueForm::kBound, blobs).text, "\"ID\" = ? AND \"NAME\" IS NULL");
}

TEST(WriteBackTest, IdentifiersAreQuotedWithTheirQuotesDoubled) {
  EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(QuoteIdentifier(""), "\"\"");
  Row row({{"a\"b", SQL_INTEGER, 10}});
  row.SetValue(0, int32_t{2});
  EXPECT_EQ(row.List(WriteBackList::kWhere).text, "\"a\"\"b\" = ?");
}

TEST(WriteBackTest, TableNameIsCutUpperCasedAndMustBeAName) {
  // Tabs and line breaks count as blanks around FROM, and quoted parts are upper-cased too. The
  // cut stops only at a blank, so `A,B` and `A;drop` reach the name check whole and are refused
  // for the comma and the semicolon.
  const struct {
    const char* sql;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"select * from t", "T"},
      {"select *\tfrom\r\n  orders where x = 1", "ORDERS"},
      {"SELECT A FROM s.t", "S.T"},
      {"select * from \"my\"\"t\".x", "\"MY\"\"T\".X"},
      {"select * from a$b_1", "A$B_1"},
      {"select * from A,B", nullptr},
      {"select * from A;drop table x", nullptr},
      {"select * from \"open", nullptr},
      {"select 1", nullptr},
      {"select * from ", nullptr},
  };
  for (const auto& c : cases) {
    if (c.name != nullptr) {
      EXPECT_EQ(WriteBackTableName(nullptr, c.sql), c.name) << c.sql;
    } else {
      EXPECT_EQ(MessageOf([&] { WriteBackTableName(nullptr, c.sql); }), u"Cannot determine table name") << c.sql;
    }
  }
}

TEST(WriteBackTest, ValuesAreBoundInTheirOdbcForm) {
  Row row({{"R", SQL_REAL, 7},
           {"TS", SQL_TYPE_TIMESTAMP, 23},
           {"N", SQL_NUMERIC, 10, 2},
           {"B", SQL_BIT, 1},
           {"D", SQL_TYPE_DATE, 10},
           {"G", -150, 4}});
  row.SetValue(0, 3.1f);
  const SQL_TIMESTAMP_STRUCT stamp{2024, 2, 29, 13, 14, 15, 123000000};
  row.SetValue(1, stamp);
  // Decimals are given as text. The trailing zero is gone from the bound "12.5", while `digits`
  // still carries the scale of 2.
  row.SetText(2, "12.50");
  row.SetValue(3, uint8_t{1});
  const SQL_DATE_STRUCT date{2023, 12, 31};
  row.SetValue(4, date);
  row.Set(5, "\x01\x02\x03\x04", 4);
  const WriteBackText values = row.List(WriteBackList::kValues);
  ASSERT_EQ(values.params.size(), 6u);

  EXPECT_EQ(values.params[0].c_type, SQL_C_FLOAT);
  EXPECT_EQ(values.params[0].length, 4);
  const float real = 3.1f;
  // Compares raw bytes, which shows that the float is bound unchanged, with no detour through text
  // or double.
  EXPECT_EQ(Bytes(values.params[0]), std::string(reinterpret_cast<const char*>(&real), sizeof real));

  EXPECT_EQ(values.params[1].c_type, SQL_C_TYPE_TIMESTAMP);
  ASSERT_EQ(values.params[1].length, int64_t(sizeof(SQL_TIMESTAMP_STRUCT)));
  SQL_TIMESTAMP_STRUCT bound{};
  std::memcpy(&bound, values.params[1].bytes.data(), sizeof bound);
  // The fraction counts billionths of a second, so 123000000 is 123 ms and must arrive whole.
  EXPECT_EQ(bound.fraction, 123000000u);
  EXPECT_EQ(bound.second, 15);

  EXPECT_EQ(values.params[2].c_type, SQL_C_CHAR);
  EXPECT_EQ(Bytes(values.params[2]), "12.5");
  EXPECT_EQ(values.params[2].digits, 2);

  EXPECT_EQ(values.params[3].c_type, SQL_C_BIT);
  // A bit is the byte 1, not the character '1'.
  EXPECT_EQ(Bytes(values.params[3]), std::string(1, '\x01'));

  SQL_DATE_STRUCT bound_date{};
  std::memcpy(&bound_date, values.params[4].bytes.data(), sizeof bound_date);
  EXPECT_EQ(bound_date.year, 2023);
  EXPECT_EQ(bound_date.day, 31);

  EXPECT_EQ(values.params[5].c_type, SQL_C_BINARY);
  // The literal works as a C string only because none of its bytes is zero.
  EXPECT_EQ(Bytes(values.params[5]), "\x01\x02\x03\x04");
}

}  // namespace
}  // namespace vlsql
