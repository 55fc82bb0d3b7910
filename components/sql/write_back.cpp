/*
 * Builds the SQL that writes a changed record back to its table, and binds its values.
 * WriteBackTableName takes the table from a query's text, and BuildList turns the record's columns
 * into a condition, a SET list, a column list or a value list, holding either literals or markers
 * with their parameters. The statement functions join such lists, keeping text and parameters in
 * step, and BindWriteBackParams binds the result in marker order.
 */
#include "components/sql/write_back.h"

#include <algorithm>
#include <cstring>

#include "components/core/db_errors.h"
#include "components/core/vlconst.h"
#include "components/sql/sqlmisc_columns.h"
#include "components/sql/sqlmisc_records.h"
#include "components/sql/vlodbc.h"

namespace vlsql {

static_assert(sizeof(SQLLEN) == sizeof(int64_t), "the length slot of a parameter is an SQLLEN");

// Text and parameters grow together, so the nth marker still belongs to the nth parameter.
void WriteBackText::Append(const WriteBackText& more) {
  text += more.text;
  params.insert(params.end(), more.params.begin(), more.params.end());
}

// A quote inside the name is doubled: a"b becomes "a""b".
std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

namespace {

bool IsNameChar(unsigned char c) {
  // Bytes of multi-byte UTF-8 characters count as letters.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '.' || c >= 0x80;
}

}  // namespace

// Name characters, dots and quoted parts may follow each other in any mix. S."my t" passes; an
// empty name, T; and a quote left open do not.
bool IsTableName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '"') {
      if (!IsNameChar(static_cast<unsigned char>(name[i]))) return false;
      continue;
    }
    // A quoted part runs to the next lone quote.
    bool closed = false;
    // Starts behind the opening quote and skips doubled ones; it stops on the closing quote, which
    // the outer loop then steps over.
    for (++i; i < name.size(); ++i) {
      if (name[i] != '"') continue;
      if (i + 1 < name.size() && name[i + 1] == '"') {
        ++i;
        continue;
      }
      closed = true;
      break;
    }
    if (!closed) return false;
  }
  return true;
}

// Line breaks and tabs become blanks and letters upper case, so that FROM is found however it was
// written: "select *", a line break and "from t where a = 1" give T.
std::string WriteBackTableName(vcl::TComponent* owner, std::string_view sql) {
  std::string text(sql);
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string name;
  const size_t from = text.find(" FROM ");
  if (from != std::string::npos) {
    const size_t start = text.find_first_not_of(' ', from + 6);
    // When no blank follows the name, the rest of the text is taken.
    if (start != std::string::npos) name = text.substr(start, text.find(' ', start) - start);
  }
  // The name is still empty when no FROM was found, and an empty name is refused here too.
  if (!IsTableName(name)) vl::VlDatabaseError(owner, vl::SCannotDetermineTableName);
  return name;
}

// ColumnAsString may put the value between quotes, so these come off before quotes inside are
// looked for and doubled: 'O'Brien' becomes 'O''Brien'. A non-binary value without inner quotes is
// returned just as ColumnAsString gives it.
std::string ValueLiteral(const TSQLColumnInfo& column, const uint8_t* record) {
  std::string s = ColumnAsString(column, record + column.DataOffset);
  bool opened = false;
  if (!s.empty() && s.front() == '\'') {
    s.erase(0, 1);
    opened = true;
  }
  if (!s.empty() && s.back() == '\'') s.pop_back();
  std::string literal = opened ? "'" : "";
  if (s.find('\'') != std::string::npos) {
    for (char c : s) {
      literal += c;
      if (c == '\'') literal += '\'';
    }
    return opened ? literal + "'" : literal;
  }
  if (column.ColTyp == SQL_BINARY) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex = "'";
    for (unsigned char c : s) {
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    return hex + "'";
  }
  return ColumnAsString(column, record + column.DataOffset);
}

namespace {

// A text that fills its whole area has no terminating zero; its length is then the size.
size_t TextBytes(const uint8_t* data, size_t size) {
  const void* end = std::memchr(data, 0, size);
  return end == nullptr ? size : size_t(static_cast<const uint8_t*>(end) - data);
}

// Goes by pairs of bytes, so that a single zero byte within a unit does not end the text: 41 00 42
// 00 00 00 gives 4.
size_t WideTextBytes(const uint8_t* data, size_t size) {
  size_t n = 0;
  while (n + 1 < size && (data[n] != 0 || data[n + 1] != 0)) n += 2;
  return n;
}

}  // namespace

// Makes the parameter of a column that is not null; BuildList deals with nulls before calling. A
// bit becomes 0 or 1, a type without a C type of its own goes as raw bytes, and the others are
// converted to their ODBC form on a copy, so the record itself stays unchanged.
WriteBackParam BoundValue(const TSQLColumnInfo& column, const uint8_t* record) {
  WriteBackParam param;
  param.sql_type = column.ColTyp;
  param.size = column.cbMax;
  param.digits = column.Scale;
  const uint8_t* data = record + column.DataOffset;
  if (column.ColTyp == SQL_BIT) {
    param.c_type = SQL_C_BIT;
    param.bytes = {uint8_t(column.BufferMax > 0 && data[0] != 0 ? 1 : 0)};
    param.length = 1;
    return param;
  }
  param.c_type = CDataTypeOf(column.ColTyp, column.IsSigned);
  // SQL_REAL is let through because the switch below gives it its C type.
  if (param.c_type == SQL_C_DEFAULT && column.ColTyp != SQL_REAL) {
    param.c_type = SQL_C_BINARY;
    param.bytes.assign(data, data + std::min(column.cbMax, column.BufferMax));
    param.length = int64_t(param.bytes.size());
    return param;
  }
  // The conversion writes the column's null flag, data area and the length slot behind
  // it, so it runs on a scratch record of the column alone.
  std::vector<uint8_t> scratch(size_t(column.DataOffset) + column.BufferMax + kLengthSlotSize);
  // The scratch record starts zeroed and keeps the real record's offsets, so the same column
  // description fits it.
  scratch[column.IsNotNullOffset] = 1;
  std::memcpy(scratch.data() + column.DataOffset, data, column.BufferMax);
  ConvertColumnToODBC(column, scratch.data());
  const uint8_t* value = scratch.data() + column.DataOffset;
  size_t length = column.BufferMax;
  switch (column.ColTyp) {
    case SQL_TYPE_DATE:
    case SQL_DATE: length = sizeof(SQL_DATE_STRUCT); break;
    case SQL_TYPE_TIME:
    case SQL_TIME: length = sizeof(SQL_TIME_STRUCT); break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: length = sizeof(SQL_TIMESTAMP_STRUCT); break;
    case SQL_REAL:
      param.c_type = SQL_C_FLOAT;
      length = sizeof(float);
      break;
    default:
      if (param.c_type == SQL_C_CHAR) length = TextBytes(value, column.BufferMax);
      if (param.c_type == SQL_C_WCHAR) length = WideTextBytes(value, column.BufferMax);
      if (param.c_type == SQL_C_BINARY) length = std::min(column.cbMax, column.BufferMax);
      break;
  }
  // Whatever the type's natural length, no more is copied than the column's data area holds.
  length = std::min<size_t>(length, column.BufferMax);
  param.bytes.assign(value, value + length);
  // A text keeps a terminating zero in its copy for drivers that read to it.
  if (param.c_type == SQL_C_CHAR || param.c_type == SQL_C_WCHAR) param.bytes.resize(length + 2, 0);
  // Leaves out the added zeros: "Ann" has 5 bytes here but length 3.
  param.length = int64_t(length);
  return param;
}

// With ID 7, NAME null and markers, kWhere gives "ID" = ? AND "NAME" IS NULL, kSet gives "ID" = ?,
// "NAME" = NULL, kColumns gives "ID" and kValues gives ?. The last two skip the same columns, so
// lists built from the same record and blob sizes match item by item.
WriteBackText BuildList(const TSQLColumnInfoCollection& columns, WriteBackList kind, const uint8_t* record,
                        std::span<const int32_t> insert_blob_sizes, ValueForm form) {
  WriteBackText list;
  const char* separator = kind == WriteBackList::kWhere ? " AND " : ", ";
  auto item = [&](const std::string& text) {
    if (!list.text.empty()) list.text += separator;
    list.text += text;
  };
  for (int32_t i = 0; i < columns.Count(); ++i) {
    const TSQLColumnInfo& column = *columns.TSQLTypedCollection<TSQLColumnInfo>::GetItem(i);
    const std::string name = QuoteIdentifier(column.ColumnName);
    // Long columns appear only in the two insert lists, and only when their size, looked up by
    // column index, is above zero; an index beyond the span counts as no data.
    if (IsLongType(column.ColTyp)) {
      const bool with_data = size_t(i) < insert_blob_sizes.size() && insert_blob_sizes[size_t(i)] > 0;
      if (!with_data) continue;
      if (kind == WriteBackList::kColumns) item(name);
      if (kind == WriteBackList::kValues) {
        item("?");
        WriteBackParam param;
        param.c_type = CDataTypeOf(column.ColTyp, column.IsSigned);
        param.sql_type = column.ColTyp;
        // The value is supplied while the statement executes; `column` records which column it
        // belongs to.
        param.length = SQL_DATA_AT_EXEC;
        param.at_exec = true;
        param.column = i;
        list.params.push_back(std::move(param));
      }
      continue;
    }
    const bool null = record[column.IsNotNullOffset] == 0;
    if (null) {
      if (kind == WriteBackList::kWhere) item(name + " IS NULL");
      if (kind == WriteBackList::kSet) item(name + " = NULL");
      continue;
    }
    std::string text = kind == WriteBackList::kValues ? "" : name;
    if (kind == WriteBackList::kColumns) {
      item(text);
      continue;
    }
    if (kind != WriteBackList::kValues) text += " = ";
    if (form == ValueForm::kLiteral) {
      item(text + ValueLiteral(column, record));
    } else {
      item(text + "?");
      list.params.push_back(BoundValue(column, record));
    }
  }
  return list;
}

namespace {

// `texts` must hold one item more than `parts`, as the last one closes the statement. The order of
// the parts is also the order of the parameters.
WriteBackText Compose(std::initializer_list<const WriteBackText*> parts, std::initializer_list<std::string> texts) {
  // texts[0] part[0] texts[1] part[1] ... texts[n]
  WriteBackText statement;
  auto text = texts.begin();
  for (const WriteBackText* part : parts) {
    statement.text += *text++;
    statement.Append(*part);
  }
  statement.text += *text;
  return statement;
}

}  // namespace

// The condition must not be empty, since WHERE is written in any case; the update and delete
// statements need the same.
WriteBackText CountStatement(const std::string& table, const WriteBackText& where) {
  return Compose({&where}, {"SELECT COUNT(*) FROM " + table + " WHERE ", ""});
}

// The SET parameters come before those of the condition, as their markers do in the text.
WriteBackText UpdateStatement(const std::string& table, const WriteBackText& set, const WriteBackText& where) {
  return Compose({&set, &where}, {"UPDATE " + table + " SET ", " WHERE ", ""});
}

WriteBackText InsertStatement(const std::string& table, const WriteBackText& columns, const WriteBackText& values) {
  return Compose({&columns, &values}, {"INSERT INTO " + table + " (", ") VALUES (", ")"});
}

WriteBackText DeleteStatement(const std::string& table, const WriteBackText& where) {
  return Compose({&where}, {"DELETE FROM " + table + " WHERE ", ""});
}

// The driver keeps pointers into `statement`, so it must stay alive and unchanged until the
// execution is over. The first failure ends the binding and its code is returned.
int16_t BindWriteBackParams(void* hstmt, WriteBackText& statement) {
  for (size_t i = 0; i < statement.params.size(); ++i) {
    WriteBackParam& param = statement.params[i];
    const auto number = SQLUSMALLINT(i + 1);
    // For data sent during execution this is no address but the parameter's number, which
    // SQLParamData hands back to tell which value is wanted.
    SQLPOINTER value = param.at_exec ? reinterpret_cast<SQLPOINTER>(uintptr_t(number)) : param.bytes.data();
    const SQLRETURN rc = SQLBindParameter(hstmt, number, SQL_PARAM_INPUT, param.c_type, param.sql_type,
                                          param.at_exec ? 0 : SQLULEN(param.size), param.at_exec ? 0 : param.digits,
                                          value, SQLLEN(param.bytes.size()), reinterpret_cast<SQLLEN*>(&param.length));
    if (!SQL_SUCCEEDED(rc)) return rc;
  }
  return SQL_SUCCESS;
}

}  // namespace vlsql
