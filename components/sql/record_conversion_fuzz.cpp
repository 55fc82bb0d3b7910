// Bad input: any bytes as a column's data area, for every SQL type and small column
// sizes, in both directions, rendered as text and variant, and read and written as a
// field and a parameter. The record is exactly the column's null flag, data area and
// length slot, so that a read or write outside the column is a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "components/sql/sqlmisc_columns.h"
#include "components/sql/sqlmisc_records.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/rtl/exception.h"

namespace {

constexpr int16_t kTypes[] = {SQL_CHAR,         SQL_VARCHAR,       SQL_NUMERIC,   SQL_DECIMAL,  SQL_INTEGER,
                              SQL_SMALLINT,     SQL_TINYINT,       SQL_BIT,       SQL_FLOAT,    SQL_DOUBLE,
                              SQL_REAL,         SQL_TYPE_DATE,     SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_DATE,
                              SQL_TIME,         SQL_TIMESTAMP,     SQL_LONGVARCHAR, SQL_VARBINARY, SQL_LONGVARBINARY,
                              SQL_BINARY,       SQL_WCHAR,         SQL_WVARCHAR,  SQL_WLONGVARCHAR, -150};
constexpr vcl::TFieldType kParameterTypes[] = {vcl::ftBCD, vcl::ftDate, vcl::ftTime, vcl::ftDateTime, vcl::ftString};

template <class Body>
void Quietly(Body&& body) {
  try {
    body();
  } catch (const vcl::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  vcl::Scoped<vlsql::TSQLColumnInfoCollection> columns = vcl::NewScoped<vlsql::TSQLColumnInfoCollection>(nullptr);
  vlsql::TSQLColumnInfo* column = columns->Add();
  column->ColTyp = kTypes[data[0] % std::size(kTypes)];
  column->cbMax = data[1] % 64;
  column->IsSigned = (data[2] & 1) != 0;
  vlsql::SetColumnSizes(column);
  column->IsNotNullOffset = 0;
  column->DataOffset = 1;
  const uint32_t record_size = 1 + column->BufferMax + vlsql::kLengthSlotSize;
  std::vector<uint8_t> record(record_size, 0);
  record[0] = 1;
  std::memcpy(record.data() + 1, data + 3, std::min<size_t>(size - 3, column->BufferMax));
  const std::vector<uint8_t> fetched = record;

  vlsql::ConvertFetchedColumn(*column, record.data());
  if (record[0] == 1) {
    Quietly([&] { (void)vlsql::ColumnAsString(*column, record.data() + 1); });
    Quietly([&] { (void)vlsql::ColumnAsVariant(*column, record.data() + 1); });
  }
  vlsql::ConvertColumnToODBC(*column, record.data());
  record = fetched;
  vlsql::ConvertColumnToODBC(*column, record.data());

  std::vector<uint8_t> field(column->RealDataSize);
  int32_t blank = 0;
  vlsql::SQLMiscGetField(nullptr, columns.get(), 1, record.data(), field, blank, false);
  vlsql::SQLMiscPutField(nullptr, columns.get(), 1, record.data(), field);
  if (field.size() >= column->RealDataSize) {
    vlsql::SQLMiscGetField(nullptr, columns.get(), 1, field.data(), field, blank, true);
  }

  std::vector<uint8_t> parameter(data + 3, data + size);
  vlsql::ConvertToODBC(parameter.data(), uint32_t(parameter.size()), kParameterTypes[data[2] % std::size(kParameterTypes)]);
  return 0;
}
