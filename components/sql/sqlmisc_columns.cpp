// Describing result columns, the type table and the layouts of the record buffers.
#include "components/sql/sqlmisc_columns.h"

#include <algorithm>

#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "components/sql/sql_errors.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/classes/component.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace vlsql {
namespace {

// The table name of a read-only column is asked into this many bytes.
constexpr SQLSMALLINT kTableNameSize = 256;

uint32_t AtLeast(uint32_t minimum, uint32_t value) { return std::max(minimum, value); }

}  // namespace

void TSQLAbstractCollection::Create(vcl::TComponent* owner, vcl::TCollectionItemClass item_class) {
  inherited::Create(item_class);
  FOwner = owner;
}

vcl::TPersistent* TSQLAbstractCollection::GetOwner() { return FOwner; }

// The handle must be a statement, as the error is built for SQL_HANDLE_STMT. SQL_NO_DATA is not a
// success code either and raises here, so a fetch loop has to test for it first.
void TSQLAbstractCollection::Check(int16_t odbs_ret_val, void* handle) {
  vl::OpenPathTrace trace(u"TSQLAbstractCollection.Check");
  if (!SQL_SUCCEEDED(odbs_ret_val)) throw EVlSqlEngineError(FOwner, handle, SQL_HANDLE_STMT, odbs_ret_val);
}

void TSQLAbstractCollection::CheckDBHandle(int16_t odbs_ret_val, void* handle) {
  if (!SQL_SUCCEEDED(odbs_ret_val)) throw EVlSqlEngineError(FOwner, handle, SQL_HANDLE_DBC, odbs_ret_val);
}

void TSQLAbstractCollection::Clear() {
  vl::OpenPathTrace trace(u"TSQLAbstractCollection.Clear");
  inherited::Clear();
  // From here until the next description or read, the methods that need a filled collection raise.
  FFilled = false;
}

TSQLColumnInfo* TSQLColumnInfoCollection::Add() {
  vl::OpenPathTrace trace(u"TSQLColumnInfoCollection.Add");
  return inherited::Add();
}

TSQLColumnInfo* TSQLColumnInfoCollection::GetItem(int32_t index) const {
  vl::OpenPathTrace trace(u"TSQLColumnInfoCollection.GetItem");
  return inherited::GetItem(index);
}

// The base also takes back Filled, but the largest column size and MaxBlobSize keep their old
// values until SetColumnInfo sets them again.
void TSQLColumnInfoCollection::Clear() {
  vl::OpenPathTrace trace(u"TSQLColumnInfoCollection.Clear");
  // The columns take their BLOB values and size cells with them.
  inherited::Clear();
}

void TSQLColumnInfoCollection::CheckFilled() const {
  if (!Filled()) vl::VlDatabaseError(OwnerComponent(), vl::SVlCollectionNotFilled);
}

// A single read-only column makes the whole result unmodifiable. The answer uses Updatable as
// CheckReadOnly left it, and a filled collection without columns gives true.
bool TSQLColumnInfoCollection::CanModify() const {
  CheckFilled();
  for (int32_t i = 0; i < Count(); ++i) {
    if (inherited::GetItem(i)->Updatable == SQL_ATTR_READONLY) return false;
  }
  return true;
}

// The length of a cached record, with one null-flag byte ahead of each data area. An INTEGER
// described with size 10 and a CHAR of size 5 have areas of 10 and 6 bytes, so the record takes 11
// + 7 = 18.
uint32_t TSQLColumnInfoCollection::RecordSize() const {
  CheckFilled();
  uint32_t size = 0;
  for (int32_t i = 0; i < Count(); ++i) size += inherited::GetItem(i)->BufferMax + 1;
  return size;
}

uint32_t TSQLColumnInfoCollection::BindRecordSize() const {
  vl::OpenPathTrace trace(u"TSQLColumnInfoCollection.GetBindRecordSize");
  CheckFilled();
  // The fixed head is 4 + 8 + 1 = 13 bytes. For the INTEGER and CHAR of the example above, the
  // columns add 19 and 15, giving 47. The sum must stay in step with the offsets SetColumnInfo
  // hands out for ctDynamic, or the last column would run past the buffer.
  uint32_t size = SQL_BOOKMARK_SIZE + kLengthSlotSize + 1;
  for (int32_t i = 0; i < Count(); ++i) {
    size += inherited::GetItem(i)->BufferMax + 1 + kLengthSlotSize;
  }
  return size;
}

void TSQLColumnInfoCollection::CheckReadOnly(void* hstmt, uint16_t number, TSQLColumnInfo* column) {
  char table[kTableNameSize] = {};
  SQLSMALLINT length = 0;
  SQLRETURN rc;
  // On a statement in asynchronous mode the same call is repeated until the driver has finished.
  do {
    rc = SQLColAttribute(hstmt, number, SQL_DESC_TABLE_NAME, table, sizeof table, &length, nullptr);
  } while (rc == SQL_STILL_EXECUTING);
  Check(rc, hstmt);
  table[sizeof table - 1] = '\0';
  // A name made only of blanks counts as no name too.
  if (vcl::Trim(vcl::FromAnsi(table)).empty()) column->Updatable = SQL_ATTR_WRITE;
}

void TSQLColumnInfoCollection::SetColumnInfo(void* hstmt, vl::TVlCursorType cursor_type) {
  vl::OpenPathTrace trace(u"TSQLColumnInfoCollection.SetColumnInfo");
  // Only the bound layout has a length slot behind each column and a head before the first one;
  // cached records start at offset 0.
  const uint32_t slot = cursor_type == vl::ctDynamic ? kLengthSlotSize : 0;
  uint32_t offset = cursor_type == vl::ctDynamic ? SQL_BOOKMARK_SIZE + kLengthSlotSize + 1 : 0;
  // Takes Filled back first, so a failure further down cannot leave a half-described collection
  // that looks complete.
  Clear();
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(hstmt, &count), hstmt);
  uint32_t max_column = 0;
  for (SQLUSMALLINT number = 1; number <= count && count > 0; ++number) {
    TSQLColumnInfo* column = Add();
    char name[1024] = {};
    SQLSMALLINT name_length = 0;
    SQLULEN size = 0;
    Check(SQLDescribeCol(hstmt, number, reinterpret_cast<SQLCHAR*>(name), sizeof name, &name_length, &column->ColTyp,
                         &size, &column->Scale, &column->Nullable),
          hstmt);
    // The driver reports the full length even when it had to cut the name: a name of 2000 bytes
    // comes back as 1023 bytes with a length of 2000, so the length is limited to what the buffer
    // holds.
    column->ColumnName.assign(name, std::clamp<SQLSMALLINT>(name_length, 0, sizeof name - 1));
    // The size is wider than Precision on a 64-bit build, so a huge value is capped; a plain cast
    // would wrap it to a small one.
    column->Precision = static_cast<uint32_t>(std::min<SQLULEN>(size, UINT32_MAX));
    SQLLEN value = 0;
    Check(SQLColAttribute(hstmt, number, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &value), hstmt);
    column->AutoInc = static_cast<int16_t>(value);
    value = 0;
    Check(SQLColAttribute(hstmt, number, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &value), hstmt);
    column->Updatable = static_cast<int16_t>(value);
    value = 0;
    Check(SQLColAttribute(hstmt, number, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &value), hstmt);
    column->IsSigned = value == SQL_FALSE;

    column->cbMax = column->Precision;
    // From here on a BIGINT is a text column: the switch below, the sizes and later type lookups
    // see SQL_CHAR.
    if (column->ColTyp == SQL_BIGINT) {
      column->ColTyp = SQL_CHAR;
      column->Precision += 2;
    }
    if (column->ColTyp == SQL_SMALLINT) column->AutoInc = 0;
    // Must come before anything asks CanModify, as it can turn a column reported as read-only into
    // a writable one.
    if (column->Updatable == SQL_ATTR_READONLY) CheckReadOnly(hstmt, number, column);
    switch (column->ColTyp) {
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY: column->cbMax = 2'000'000'000; break;
      case SQL_NUMERIC:
      case SQL_DECIMAL:
        // Leaves room for a sign and a decimal point, since the value is fetched as text: size 10
        // with scale 2 gives 12, the length of -12345678.90. The described precision survives only
        // in cbMax, as Precision is overwritten next.
        column->cbMax += 2;
        column->Precision = 8;
        column->Scale = std::min<int16_t>(column->Scale, 32);
        break;
      case SQL_FLOAT:
      case SQL_REAL:
      case SQL_DOUBLE: column->cbMax += 2; break;
      default: break;
    }
    SetColumnSizes(column);
    // The flag byte comes first and the data right behind it. With areas of 10 and 6 bytes, the
    // cached layout puts the flags at 0 and 11 and the data at 1 and 12. In the bound layout the
    // first flag is at 13 and, after 10 + 1 + 8 bytes, the second at 32.
    column->IsNotNullOffset = offset;
    column->DataOffset = offset + 1;
    offset += column->BufferMax + 1 + slot;
    max_column = std::max(max_column, column->BufferMax);
  }
  SetFilled(true);
  FMaxColumnSize = max_column;
  MaxBlobSize = 0;
}

// BufferMax is the room the driver writes into, RealDataSize the size of the value after
// conversion. They differ where a value arrives as text or is described by its display width: an
// INTEGER with cbMax 10 gets a buffer of 10 and a real size of 4.
void SetColumnSizes(TSQLColumnInfo* column) {
  const uint32_t cb = column->cbMax;
  uint32_t buffer = cb;
  uint32_t real = cb;
  switch (column->ColTyp) {
    case SQL_CHAR:
    // The extra byte holds the terminating zero, so a VARCHAR of 20 takes 21.
    case SQL_VARCHAR: buffer = real = cb + 1; break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // At least 38 bytes, more for wide columns: with cbMax 12 the buffer is 38, with cbMax 42 it
      // is 43.
      buffer = AtLeast(38, cb + 1);
      real = 38;
      break;
    case SQL_INTEGER:
      buffer = AtLeast(4, cb);
      real = 4;
      break;
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
      buffer = AtLeast(2, cb);
      real = 2;
      break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_REAL:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      buffer = AtLeast(8, cb);
      real = 8;
      break;
    case SQL_TYPE_TIMESTAMP:
      // The driver writes the whole 16-byte structure whatever the size it described.
      buffer = AtLeast(sizeof(TIMESTAMP_STRUCT), cb);
      real = 8;
      break;
    case SQL_DATE:
    case SQL_TIME: buffer = real = AtLeast(sizeof(DATE_STRUCT), cb); break;
    case SQL_TIMESTAMP: buffer = real = AtLeast(sizeof(TIMESTAMP_STRUCT), cb); break;
    case SQL_LONGVARCHAR:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: buffer = real = 1; break;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    // Two bytes per character, terminator included: 10 characters take 22 bytes.
    case SQL_WLONGVARCHAR: buffer = real = (cb + 1) * 2; break;
    default: break;
  }
  column->BufferMax = buffer;
  column->RealDataSize = real;
}

vcl::TFieldType SetDataType(int16_t sql_type, bool is_signed) {
  vl::OpenPathTrace trace(u"SetDataType");
  switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR: return vcl::ftString;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    // A column described by SetColumnInfo does not come this way, because its BIGINT has already
    // become SQL_CHAR and maps to ftString.
    case SQL_BIGINT: return vcl::ftBCD;
    case SQL_INTEGER: return vcl::ftInteger;
    case SQL_SMALLINT:
    case SQL_TINYINT: return is_signed ? vcl::ftSmallint : vcl::ftWord;
    case SQL_BIT: return vcl::ftBoolean;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_REAL: return vcl::ftFloat;
    case SQL_TYPE_DATE:
    case SQL_DATE: return vcl::ftDate;
    case SQL_TYPE_TIME:
    case SQL_TIME: return vcl::ftTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return vcl::ftDateTime;
    case SQL_LONGVARCHAR: return vcl::ftMemo;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return vcl::ftBlob;
    case SQL_BINARY: return vcl::ftBytes;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return vcl::ftWideString;
    default: return vcl::ftUnknown;
  }
}

int16_t SetCDataType(int16_t sql_type, bool is_signed) {
  vl::OpenPathTrace trace(u"SetCDataType");
  return CDataTypeOf(sql_type, is_signed);
}

// The exact numeric types and BIGINT are fetched as text, which keeps digits that a double would
// lose. The result has to suit the area SetColumnSizes lays out for the type.
int16_t CDataTypeOf(int16_t sql_type, bool is_signed) {
  switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIGINT:
    case SQL_LONGVARCHAR: return SQL_C_CHAR;
    case SQL_INTEGER: return is_signed ? SQL_C_SLONG : SQL_C_ULONG;
    case SQL_SMALLINT: return is_signed ? SQL_C_SSHORT : SQL_C_USHORT;
    case SQL_TINYINT: return is_signed ? SQL_C_STINYINT : SQL_C_UTINYINT;
    case SQL_FLOAT:
    case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_TYPE_DATE:
    case SQL_DATE: return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
    case SQL_TIME: return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_BINARY: return SQL_C_BINARY;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    default: return SQL_C_DEFAULT;  // SQL_BIT and SQL_REAL among them
  }
}

// Not the reverse of SetDataType: a VARCHAR becomes ftString there and returns as SQL_CHAR, and
// ftWord and ftSmallint both give SQL_SMALLINT, so the sign has to travel separately.
int16_t SetSQLDataType(vcl::TFieldType field_type) {
  switch (field_type) {
    case vcl::ftString:
    case vcl::ftFixedChar: return SQL_CHAR;
    case vcl::ftSmallint:
    case vcl::ftWord: return SQL_SMALLINT;
    case vcl::ftInteger:
    case vcl::ftAutoInc: return SQL_INTEGER;
    case vcl::ftBoolean: return SQL_BIT;
    case vcl::ftFloat:
    case vcl::ftCurrency: return SQL_FLOAT;
    case vcl::ftBCD: return SQL_NUMERIC;
    case vcl::ftDate: return SQL_TYPE_DATE;
    case vcl::ftTime: return SQL_TYPE_TIME;
    case vcl::ftDateTime: return SQL_TYPE_TIMESTAMP;
    case vcl::ftBytes: return SQL_BINARY;
    case vcl::ftVarBytes: return SQL_VARBINARY;
    case vcl::ftBlob:
    case vcl::ftGraphic: return SQL_LONGVARBINARY;
    case vcl::ftMemo:
    case vcl::ftFmtMemo: return SQL_LONGVARCHAR;
    case vcl::ftWideString: return SQL_WCHAR;
    case vcl::ftLargeint: return SQL_BIGINT;
    // A field type without a case yields this value and no error.
    default: return 99;
  }
}

bool IsBlobColumn(const TSQLColumnInfo* column) {
  vl::OpenPathTrace trace(u"IsBlobColumn");
  return IsLongType(column->ColTyp);
}

bool IsLongType(int16_t sql_type) {
  // These are the three types to which SetColumnSizes gives a one-byte area, and the two lists
  // must change together: a type missing here would be treated as having its value in that single
  // byte. SQL_BINARY and SQL_WLONGVARCHAR are not among them and keep their data in the record.
  return sql_type == SQL_LONGVARCHAR || sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY;
}


}  // namespace vlsql
