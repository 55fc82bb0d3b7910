// Bad input: any bytes as the column names and types of a result, the values of a row
// and the SQL text a table name is cut from. No report; each name in a column list
// unquotes to its column's name; the statement texts do not change with the values
// (they travel only as parameters); the table name is a name, or the cut raises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/sql/sqlmisc_columns.h"
#include "components/sql/write_back.h"
#include "components/sql/vlodbc.h"

namespace {

// Sixteen entries, so the index `kind % 16` is the low four bits of the kind byte and leaves bits
// 0x40 and 0x80 free as flags. Kind 0xCC gives entry 12, SQL_LONGVARCHAR, with both flags set.
constexpr int16_t kTypes[] = {SQL_CHAR,     SQL_VARCHAR,  SQL_NUMERIC,   SQL_DECIMAL,        SQL_INTEGER,
                              SQL_SMALLINT, SQL_BIT,      SQL_DOUBLE,    SQL_REAL,           SQL_TYPE_DATE,
                              SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_LONGVARCHAR, SQL_BINARY, SQL_BIGINT, -150};

// Reads the fuzz bytes front to back without copying them. `at_` stays at or below `size_`, and an
// exhausted input yields zeros and empty texts, so even an empty input builds a whole row.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Text(size_t n) {
    // The clamp cannot wrap, because `at_` never exceeds `size_`; a short input gives a shorter
    // text.
    n = std::min(n, size_ - at_);
    std::string text(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return text;
  }
  std::string Rest() { return Text(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The names of a column list, unquoted; aborts on anything that is not one.
std::vector<std::string> Unquote(const std::string& list) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < list.size()) {
    // A separator is required before each name but the first. A trailing one also aborts: `i` then
    // equals the size, where a std::string reads as NUL, not a quote.
    if (!names.empty()) {
      if (list.compare(i, 2, ", ") != 0) std::abort();
      i += 2;
    }
    if (list[i] != '"') std::abort();
    std::string name;
    for (++i;; ++i) {
      if (i >= list.size()) std::abort();
      if (list[i] != '"') {
        name += list[i];
        continue;
      }
      // Two quotes in a row are one quote of the name, a lone one ends it: `"a""b"` gives a"b.
      if (i + 1 < list.size() && list[i + 1] == '"') {
        name += '"';
        ++i;
        continue;
      }
      ++i;
      break;
    }
    names.push_back(name);
  }
  return names;
}

// The texts of the four statements for one record, then the bare column list, which the caller
// takes with back(), so it must stay last. The BLOB sizes go only to the two insert lists.
std::vector<std::string> Statements(const vlsql::TSQLColumnInfoCollection& columns, const uint8_t* record,
                                    const std::vector<int32_t>& blob_sizes) {
  using vlsql::WriteBackList;
  using vlsql::ValueForm;
  const auto list = [&](WriteBackList kind, bool insert) {
    return vlsql::BuildList(columns, kind, record, insert ? blob_sizes : std::vector<int32_t>{}, ValueForm::kBound);
  };
  const vlsql::WriteBackText where = list(WriteBackList::kWhere, false);
  return {vlsql::CountStatement("T", where).text,
          vlsql::UpdateStatement("T", list(WriteBackList::kSet, false), where).text,
          vlsql::InsertStatement("T", list(WriteBackList::kColumns, true), list(WriteBackList::kValues, true)).text,
          vlsql::DeleteStatement("T", where).text, list(WriteBackList::kColumns, true).text};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  vcl::Scoped<vlsql::TSQLColumnInfoCollection> columns = vcl::NewScoped<vlsql::TSQLColumnInfoCollection>(nullptr);
  const int count = 1 + input.Byte() % 4;
  uint32_t offset = 0;
  std::vector<bool> nulls;
  std::vector<int32_t> blob_sizes;
  for (int i = 0; i < count; ++i) {
    vlsql::TSQLColumnInfo* column = columns->Add();
    // Names have 0 to 11 arbitrary bytes, so empty names, repeated names and names with quotes all
    // occur.
    column->ColumnName = input.Text(input.Byte() % 12);
    const uint8_t kind = input.Byte();
    column->ColTyp = kTypes[kind % std::size(kTypes)];
    column->cbMax = 1 + input.Byte() % 40;
    // Comes after the type and `cbMax` are set and before `BufferMax` is used to place the next
    // column.
    vlsql::SetColumnSizes(column);
    // Each column takes one not-null byte and then its value. With buffers of 4 and 10 bytes the
    // flags lie at 0 and 5, the values at 1 and 6, and the record has 16 bytes.
    column->IsNotNullOffset = offset;
    column->DataOffset = offset + 1;
    offset += 1 + column->BufferMax;
    nulls.push_back((kind & 0x80) != 0);
    blob_sizes.push_back(kind & 0x40 ? 3 : 0);
  }
  std::vector<uint8_t> record(offset, 0);
  std::vector<uint8_t> other(offset, 0);
  for (int i = 0; i < count; ++i) {
    const vlsql::TSQLColumnInfo& column = *columns->GetItem(i);
    for (uint32_t b = 0; b < column.BufferMax; ++b) {
      record[column.DataOffset + b] = input.Byte();
      // The second row holds the complement, so every value byte differs and a value that leaked
      // into the text would show.
      other[column.DataOffset + b] = uint8_t(~record[column.DataOffset + b]);
    }
    // Both rows share the null flags, because a NULL does change the text.
    record[column.IsNotNullOffset] = other[column.IsNotNullOffset] = nulls[size_t(i)] ? 0 : 1;
  }
  const std::vector<std::string> first = Statements(*columns, record.data(), blob_sizes);
  if (Statements(*columns, other.data(), blob_sizes) != first) std::abort();

  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) {
    const vlsql::TSQLColumnInfo& column = *columns->GetItem(i);
    const bool blob = vlsql::IsLongType(column.ColTyp);
    // A BLOB is listed by its insert size alone, whatever its null flag says; other columns are
    // listed when not null.
    if (blob ? blob_sizes[size_t(i)] > 0 : !nulls[size_t(i)]) expected.push_back(column.ColumnName);
  }
  if (Unquote(first.back()) != expected) std::abort();

  // Must be read last, since it takes all the bytes that remain.
  const std::string sql = input.Rest();
  try {
    if (!vlsql::IsTableName(vlsql::WriteBackTableName(nullptr, sql))) std::abort();
  } catch (const vl::EVlDatabaseError&) {
  }
  return 0;
}
