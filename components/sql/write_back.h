// The statements that write a cached row back to its table: the table name cut from
// the dataset's SQL text, the four column lists (where, set, column, values) and the
// statements made of them, with their input parameters.
//
// Values travel as parameters: each value item is the marker "?" and its value is
// bound, in marker order across the statement, from a copy in ODBC form. A NULL stays
// text ("X" IS NULL in a where list, "X" = NULL in a set list). The literal form, with
// the values pasted as SQL literals, is kept for tests that compare the two shapes.
// Not synchronised.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/sql/sql_api.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {
class TComponent;
}

namespace vlsql {

class TSQLColumnInfo;
class TSQLColumnInfoCollection;

// One input parameter: the value in ODBC form and how to bind it. A data-at-execution
// parameter carries no bytes: `column` names the BLOB column it sends.
struct WriteBackParam {
  int16_t c_type = 0;
  int16_t sql_type = 0;
  uint64_t size = 0;
  int16_t digits = 0;
  std::vector<uint8_t> bytes;
  int64_t length = 0;
  bool at_exec = false;
  int32_t column = -1;
};

// A piece of statement text with the parameters of its markers, in order.
struct WriteBackText {
  std::string text;
  std::vector<WriteBackParam> params;

  void Append(const WriteBackText& more);
};

enum class WriteBackList : uint8_t { kWhere, kSet, kColumns, kValues };
enum class ValueForm : uint8_t { kBound, kLiteral };

// `"` + the name with each `"` doubled + `"`.
VLSQL_API std::string QuoteIdentifier(std::string_view name);
// Letters, digits, `_`, `$`, `.` and double-quoted parts (a `"` inside doubled).
VLSQL_API bool IsTableName(std::string_view name);
// The name after the first " FROM " of `sql`, upper-cased, up to the first blank;
// raises "Cannot determine table name" (owned by `owner`) when that is not a name.
VLSQL_API std::string WriteBackTableName(vcl::TComponent* owner, std::string_view sql);

// The value of `column` in `record` as the SQL literal of the literal form.
VLSQL_API std::string ValueLiteral(const TSQLColumnInfo& column, const uint8_t* record);
// The value of `column` in `record` (not null) as an input parameter.
VLSQL_API WriteBackParam BoundValue(const TSQLColumnInfo& column, const uint8_t* record);

// One list over every column of `record`. `insert_blob_sizes` (one size per column)
// is given for an insert: a BLOB column whose size is above 0 is then a
// data-at-execution marker in a values list and its name in a column list.
VLSQL_API WriteBackText BuildList(const TSQLColumnInfoCollection& columns, WriteBackList kind, const uint8_t* record,
                                  std::span<const int32_t> insert_blob_sizes, ValueForm form);

// The four statements; `where` and `set` are lists made by BuildList.
VLSQL_API WriteBackText CountStatement(const std::string& table, const WriteBackText& where);
VLSQL_API WriteBackText UpdateStatement(const std::string& table, const WriteBackText& set, const WriteBackText& where);
VLSQL_API WriteBackText InsertStatement(const std::string& table, const WriteBackText& columns,
                                        const WriteBackText& values);
VLSQL_API WriteBackText DeleteStatement(const std::string& table, const WriteBackText& where);

// Binds every parameter of `statement` on `hstmt` as an input parameter numbered from
// 1; a data-at-execution one gets its marker number as its value pointer. Answers the
// first code that is not a success (with info), else SQL_SUCCESS. The bytes must live
// until the statement has run.
VLSQL_API int16_t BindWriteBackParams(void* hstmt, WriteBackText& statement);

}  // namespace vlsql
