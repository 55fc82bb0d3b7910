// The mock driver's statement entry points: results, fetches, data, parameters and the
// catalogue calls, all as the script says.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "components/sql/testing/mock_driver/entry.h"
#include "components/sql/testing/mock_driver/state.h"

using namespace vqmock;

namespace {

using Guard = std::lock_guard<std::mutex>;

// Answers null for an unregistered pointer or a handle of another kind; the check comes before the
// cast. Entry points turn null into SQL_INVALID_HANDLE and log nothing, as there is no connection
// to log to.
Stmt* stmt_of(SQLHSTMT handle) { return is_handle(handle, Kind::stmt) ? static_cast<Stmt*>(handle) : nullptr; }

std::string name(Stmt* s) { return name_of(s); }

// The result belongs to the script, so it is let go and not freed. The fetch count restarts too,
// so the script's numbered fetches begin at 1 for the next result. Bindings, attributes and the
// prepared text stay.
void close_cursor(Stmt* s) {
  s->result = nullptr;
  s->position = 0;
  s->fetch_count = 0;
  s->get_data_offsets.clear();
}

// The bytes a bound input parameter sends: none for NULL or data at execution.
std::string param_bytes(const Binding& b) {
  if (b.buffer == nullptr) return {};
  // Without an indicator the value counts as null-terminated.
  const SQLLEN ind = b.indicator != nullptr ? *b.indicator : SQL_NTS;
  // SQL_LEN_DATA_AT_EXEC(n) encodes a length as the offset minus n, so everything at or below the
  // offset also means data at execution: with the offset of -100, 10 bytes give -110.
  if (ind == SQL_NULL_DATA || ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET) return {};
  size_t length;
  switch (b.c_type) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      length = ind == SQL_NTS ? std::strlen(static_cast<const char*>(b.buffer)) : size_t(ind);
      break;
    case SQL_C_WCHAR:
      // The length is in bytes while the terminator is looked for in 16-bit units, hence the steps
      // of 2: u"ab" gives 4.
      if (ind == SQL_NTS) {
        length = 0;
        while (static_cast<const char16_t*>(b.buffer)[length / 2] != 0) length += 2;
      } else {
        length = size_t(ind);
      }
      break;
    // From here down to SQL_C_NUMERIC the C type alone fixes the length, whatever the indicator
    // holds.
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: length = 2; break;
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: length = 4; break;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: length = 8; break;
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT: length = 1; break;
    case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: length = 6; break;
    case SQL_C_TYPE_TIMESTAMP: length = 16; break;
    case SQL_C_NUMERIC: length = 19; break;
    // For other types only a length that is not negative counts; a marker such as SQL_NTS gives no
    // bytes.
    default: length = ind >= 0 ? size_t(ind) : 0;
  }
  return std::string(static_cast<const char*>(b.buffer), length);
}

// Only parameters that carry input can ask for data at execution, so a pure output parameter is
// passed over whatever its indicator holds. The indicator is read at execution time, not when the
// parameter is bound.
bool at_exec(const Binding& b) {
  if (b.io_type == SQL_PARAM_OUTPUT || b.indicator == nullptr) return false;
  return *b.indicator == SQL_DATA_AT_EXEC || *b.indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// The package's records are packed: a caller's buffer need not be aligned.
template <class T>
void store(void* buffer, T value) {
  // A null buffer is skipped, so put_value can still answer the length.
  if (buffer != nullptr) std::memcpy(buffer, &value, sizeof value);
}

// Writes a scripted value into a caller's buffer of C type `c_type`; answers the
// length (or SQL_NULL_DATA) and whether the text was cut.
SQLLEN put_value(const Value& value, SQLSMALLINT c_type, void* buffer, SQLLEN size, SQLLEN offset, bool* cut) {
  *cut = false;
  // NULL is told through the returned length alone; the buffer keeps what it had.
  if (value.null) return SQL_NULL_DATA;
  const std::string& v = value.bytes;
  switch (c_type) {
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT:
      // The script holds numbers as text. Text that does not start with a number gives 0, and the
      // signed and unsigned C types share one conversion. Neither `size` nor `offset` plays a part
      // for the fixed-length types.
      store(buffer, int16_t(std::atoll(v.c_str())));
      return 2;
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG:
      store(buffer, int32_t(std::atoll(v.c_str())));
      return 4;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT:
      store(buffer, int64_t(std::atoll(v.c_str())));
      return 8;
    case SQL_C_DOUBLE:
      store(buffer, double(std::atof(v.c_str())));
      return 8;
    case SQL_C_FLOAT:
      store(buffer, float(std::atof(v.c_str())));
      return 4;
    case SQL_C_BIT: case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT:
      store(buffer, int8_t(std::atoi(v.c_str())));
      return 1;
    default: break;
  }
  // Text and bytes, in pieces across calls.
  const bool text = c_type != SQL_C_BINARY;
  // An offset past the end is pulled back to it, so the unsigned subtraction for `left` cannot
  // wrap.
  const size_t from = size_t(offset) < v.size() ? size_t(offset) : v.size();
  const size_t left = v.size() - from;
  // Text keeps one byte for the terminator. "abcdef" with size 4 at offset 0 has room 3: it stores
  // "abc", answers 6 and reports a cut. At offset 3 the remaining "def" fits, and the answer is 3.
  size_t room = size <= 0 ? 0 : size_t(size) - (text ? 1 : 0);
  size_t n = left < room ? left : room;
  if (buffer != nullptr && size > 0) {
    std::memcpy(buffer, v.data() + from, n);
    if (text) static_cast<char*>(buffer)[n] = '\0';
  }
  *cut = n < left;
  // Only a cut piece hides its length; the last piece, which fits, reports the bytes it really
  // had.
  if (*cut && value.no_total) return SQL_NO_TOTAL;
  // Answers what was left before this piece, not what was copied, so the caller can size its next
  // buffer.
  return SQLLEN(left);
}

// The scripted answer of a call, or the statement's numbered answers.
const Answer* answer_of(Stmt* s, const char* function) { return scripted_answer(s->dbc, function); }

// Makes `result` the open one, positioned before its first row. A null result means the script has
// nothing for the statement: the call succeeds and no cursor is open. SQLExecute, SQLExecDirect,
// the last SQLParamData and the catalogue calls all end here unless a numbered answer replaces
// them.
SQLRETURN open_result(Stmt* s, const Result* result) {
  close_cursor(s);
  s->result = result;
  if (result == nullptr) return SQL_SUCCESS;
  // Output parameters get their values at execution.
  for (const auto& [number, value] : result->outputs) {
    // An output the application has not bound is passed over.
    auto bound = s->params.find(SQLUSMALLINT(number));
    if (bound == s->params.end()) continue;
    bool cut = false;
    SQLLEN length = put_value(value, bound->second.c_type, bound->second.buffer, bound->second.buffer_length, 0, &cut);
    // Without an indicator the length, and with it the mark for NULL, is not reported.
    if (bound->second.indicator != nullptr) *bound->second.indicator = length;
  }
  // This comes last, so the result is open and the outputs are written whatever code the script
  // gives for the execution.
  if (result->execute) return give(s, *result->execute);
  return SQL_SUCCESS;
}

// Shared body of SQLExecute and SQLExecDirect; the caller holds the lock. A numbered answer for
// the function wins over everything, then parameters that need data at execution, and only then is
// the scripted result opened.
SQLRETURN execute(Stmt* s, const std::string& sql, const char* function) {
  s->diags.clear();
  std::string line = std::string(function) + "(" + name(s);
  // SQLExecute leaves the text out of its line, since SQLPrepare has logged it.
  if (std::strcmp(function, "SQLExecDirect") == 0) line += ", " + quoted(sql);
  SQLRETURN rc = SQL_SUCCESS;
  // Asked for on each execution, since asking is what counts the call. The count belongs to the
  // connection, so statements on one connection share the numbering.
  const Answer* scripted = answer_of(s, function);
  const Result* result = s->dbc->script ? s->dbc->script->result_for(sql) : nullptr;
  // Rebuilt for each execution, because the indicators may have changed since the last one. The
  // map is ordered, so parameters are asked for by rising number.
  s->pending_data.clear();
  for (const auto& [number, b] : s->params) {
    if (at_exec(b)) s->pending_data.push_back(number);
  }
  if (scripted != nullptr) {
    // The answer stands in for the whole execution: no result is opened and no output parameter is
    // written.
    rc = give(s, *scripted);
  } else if (!s->pending_data.empty()) {
    rc = SQL_NEED_DATA;
    // SQLParamData steps the index before using it, so -1 makes its first call pick the first
    // waiting parameter. The result is kept aside and opened once all of them have been passed.
    s->pending_index = -1;
    s->pending_result = result;
  } else {
    rc = open_result(s, result);
  }
  log_line(s->dbc, line + ") = " + rc_text(rc));
  // The parameter lines follow the call's own line, each with its own sequence number. The fields
  // are number, C type, SQL type, size, digits, indicator and bytes in hex: "ab" bound as
  // SQL_C_CHAR to a SQL_VARCHAR of 20 gives "param 1 1 12 20 0 -3 6162".
  for (const auto& [number, b] : s->params) {
    if (b.io_type == SQL_PARAM_OUTPUT) continue;
    const std::string bytes = param_bytes(b);
    log_line(s->dbc, "  param " + std::to_string(number) + " " + std::to_string(b.c_type) + " " +
                         std::to_string(b.sql_type) + " " + std::to_string(b.size) + " " + std::to_string(b.digits) +
                         " " + std::to_string(b.indicator ? *b.indicator : SQL_NTS) + " " + hex(bytes.data(), bytes.size()));
  }
  return rc;
}

// Tries to move to `row`, 1-based and possibly out of range, and fills the bound columns. The
// answer comes from the first that applies: a numbered answer for the function, the error for no
// open result, the result's own answer for this fetch number, or the rows themselves.
SQLRETURN fetch_to(Stmt* s, int64_t row, const char* function, const std::string& args) {
  s->diags.clear();
  SQLRETURN rc;
  // Counts SQLFetch and SQLFetchScroll together for the open result, unlike the numbered answers,
  // which count each function apart over the whole connection.
  const int n = ++s->fetch_count;
  if (const Answer* scripted = answer_of(s, function)) {
    // The position does not move here, so a scripted success on a row delivers that same row
    // again.
    rc = give(s, *scripted);
  } else if (s->result == nullptr) {
    rc = fail(s, SQL_ERROR, "24000", "Invalid cursor state");
  } else if (auto per = s->result->fetches.find(n); per != s->result->fetches.end()) {
    rc = give(s, per->second);
    // After a scripted failure the position stays, so the next SQLFetch tries the same row. `row`
    // is not clamped here; the range test in `on_row` covers that.
    if (SQL_SUCCEEDED(rc)) s->position = row;
  } else {
    const int64_t rows = int64_t(s->result->rows.size());
    // Clamped to one step outside the rows, so repeated fetches past the end do not drift. With 3
    // rows, row 5 becomes 4 and row -1 becomes 0; both answer SQL_NO_DATA, and from 4 a step back
    // reaches row 3.
    s->position = row < 0 ? 0 : row > rows ? rows + 1 : row;
    rc = row >= 1 && row <= rows ? SQL_SUCCESS : SQL_NO_DATA;
  }
  // SQLGetData starts each column from its first byte again after a fetch.
  s->get_data_offsets.clear();
  // The attributes hold these pointers as integers. One that was not set is created as 0 here and
  // so reads as a null pointer.
  SQLULEN* fetched = reinterpret_cast<SQLULEN*>(s->attributes[SQL_ATTR_ROWS_FETCHED_PTR]);
  SQLUSMALLINT* status = reinterpret_cast<SQLUSMALLINT*>(s->attributes[SQL_ATTR_ROW_STATUS_PTR]);
  const bool on_row = SQL_SUCCEEDED(rc) && s->result != nullptr && s->position >= 1 &&
                      s->position <= int64_t(s->result->rows.size());
  // A fetch delivers one row at most, so the count is 1 or 0 and only the first status entry is
  // written.
  if (fetched != nullptr) *fetched = on_row ? 1 : 0;
  if (status != nullptr) *status = on_row ? SQL_ROW_SUCCESS : SQL_ROW_NOROW;
  if (on_row) {
    const Row& r = s->result->rows[size_t(s->position - 1)];
    for (auto& [column, b] : s->columns) {
      bool cut = false;
      SQLLEN length;
      // Column 0 is the bookmark. It is turned into text first, so that put_value can convert it
      // like any other value.
      if (column == 0) {
        Value bookmark{false, false, std::to_string(r.bookmark)};
        length = put_value(bookmark, b.c_type == SQL_C_VARBOOKMARK ? SQL_C_SBIGINT : SQL_C_LONG, b.buffer,
                           b.buffer_length, 0, &cut);
      } else if (size_t(column) <= r.values.size()) {
        length = put_value(r.values[column - 1], b.c_type, b.buffer, b.buffer_length, 0, &cut);
      } else {
        // A row may hold fewer values than there are bound columns; the rest read as NULL.
        length = SQL_NULL_DATA;
      }
      if (b.indicator != nullptr) *b.indicator = length;
      // Only the first cut column changes the code; later ones find it changed already, and a
      // scripted code other than SQL_SUCCESS is kept.
      if (cut && rc == SQL_SUCCESS) rc = fail(s, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated");
    }
  }
  log_line(s->dbc, std::string(function) + "(" + name(s) + args + ") = " + rc_text(rc));
  return rc;
}

// Common body of the catalogue entry points. It takes the driver lock itself, so they must not:
// std::mutex is not recursive. The result is looked up by function name alone, and the arguments
// only go to the log, so the rows are not filtered by them. With no entry for the function the
// call succeeds without an open result.
SQLRETURN catalogue(SQLHSTMT handle, const char* function, const std::string& args) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  SQLRETURN rc;
  if (const Answer* scripted = answer_of(s, function)) {
    rc = give(s, *scripted);
  } else {
    const Result* result = nullptr;
    if (s->dbc->script != nullptr) {
      auto found = s->dbc->script->catalogues.find(function);
      if (found != s->dbc->script->catalogues.end()) result = &found->second;
    }
    rc = open_result(s, result);
  }
  log_line(s->dbc, std::string(function) + "(" + name(s) + args + ") = " + rc_text(rc));
  return rc;
}

// A null argument is logged as a bare null and an empty one as "", so the log tells them apart.
// The leading comma lets the pieces be joined straight after the handle's name.
std::string arg(SQLCHAR* text, SQLSMALLINT length) {
  return text == nullptr ? std::string(", null") : ", " + quoted(text_of(text, length));
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLPrepare(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  // Preparing drops the open result, so column questions are then answered for the new text.
  close_cursor(s);
  // Kept before the numbered answer is asked for, so the text is stored and logged even if the
  // script makes the call fail. The script's result is not looked up until something needs it.
  s->prepared = text_of(text, length);
  SQLRETURN rc = SQL_SUCCESS;
  if (const Answer* scripted = answer_of(s, "SQLPrepare")) rc = give(s, *scripted);
  log_line(s->dbc, "SQLPrepare(" + name(s) + ", " + quoted(s->prepared) + ") = " + rc_text(rc));
  return rc;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT handle) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  // Runs the text last stored on the statement, by SQLPrepare or by SQLExecDirect.
  return execute(s, s->prepared, "SQLExecute");
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  // Stored as if prepared, because SQLRowCount and SQLDescribeParam find their result through this
  // text.
  s->prepared = text_of(text, length);
  return execute(s, s->prepared, "SQLExecDirect");
}

// Drives data at execution after SQL_NEED_DATA. Each call hands out the next waiting parameter,
// and the call after the last one finishes the execution. With parameters 2 and 5 waiting, the
// first call gives the token of 2, the second that of 5, and the third opens the result and
// answers for the execution.
SQLRETURN SQL_API SQLParamData(SQLHSTMT handle, SQLPOINTER* token) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  SQLRETURN rc;
  if (s->pending_data.empty()) {
    rc = fail(s, SQL_ERROR, "HY010", "Function sequence error");
  } else if (++s->pending_index < int(s->pending_data.size())) {
    // The token is the buffer pointer given to SQLBindParameter, by which the application
    // recognises the parameter.
    if (token != nullptr) *token = s->params[s->pending_data[size_t(s->pending_index)]].buffer;
    rc = SQL_NEED_DATA;
  } else {
    // Cleared before the result is opened, so one more SQLParamData gets the sequence error.
    s->pending_data.clear();
    rc = open_result(s, s->pending_result);
  }
  log_line(s->dbc, "SQLParamData(" + name(s) + ") = " + rc_text(rc));
  return rc;
}

// The bytes go to the log alone: they are not kept, and the result opened later does not depend on
// them. A value sent in pieces gives one line per piece.
SQLRETURN SQL_API SQLPutData(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  std::string bytes;
  // A NULL is logged with no bytes; the logged length of SQL_NULL_DATA sets it apart from an empty
  // value.
  if (data != nullptr && length != SQL_NULL_DATA) {
    bytes.assign(static_cast<const char*>(data), length == SQL_NTS ? std::strlen(static_cast<const char*>(data)) : size_t(length));
  }
  log_line(s->dbc, "SQLPutData(" + name(s) + ", " + std::to_string(length) + ", " + hex(bytes.data(), bytes.size()) + ") = 0");
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  const Result* result = s->result;
  // Before execution there is no open result, so the prepared text finds the one that execution
  // would open. This lets an application ask about columns straight after SQLPrepare.
  if (result == nullptr && s->dbc->script != nullptr) result = s->dbc->script->result_for(s->prepared);
  // 0 columns is also the answer when the script has no result for the text, as for a statement
  // that returns no rows.
  if (count != nullptr) *count = result ? SQLSMALLINT(result->columns.size()) : 0;
  log_line(s->dbc, "SQLNumResultCols(" + name(s) + ") = 0 " + std::to_string(count ? *count : 0));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT handle, SQLUSMALLINT column, SQLCHAR* name_buffer, SQLSMALLINT size,
                                 SQLSMALLINT* name_length, SQLSMALLINT* type, SQLULEN* column_size,
                                 SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  const Result* result = s->result;
  if (result == nullptr && s->dbc->script != nullptr) result = s->dbc->script->result_for(s->prepared);
  SQLRETURN rc = SQL_SUCCESS;
  if (const Answer* scripted = answer_of(s, "SQLDescribeCol")) {
    // A numbered answer fills none of the output arguments, even when its code is a success.
    rc = give(s, *scripted);
  } else if (result == nullptr || column < 1 || column > result->columns.size()) {
    // Columns count from 1 here; column 0, the bookmark, is refused although it can be bound and
    // fetched.
    rc = fail(s, SQL_ERROR, "07009", "Invalid descriptor index");
  } else {
    const Column& c = result->columns[column - 1];
    copy_text(c.name, name_buffer, size, name_length);
    if (type) *type = c.sql_type;
    if (column_size) *column_size = c.size;
    if (digits) *digits = c.digits;
    if (nullable) *nullable = c.nullable;
  }
  log_line(s->dbc, "SQLDescribeCol(" + name(s) + ", " + std::to_string(column) + ") = " + rc_text(rc));
  return rc;
}

// Takes no numbered answers from the script; the table name's delay is the only scripted code.
// Text fields go to `text` and numeric ones to `number`.
SQLRETURN SQL_API SQLColAttribute(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                  SQLSMALLINT size, SQLSMALLINT* length, SQLLEN* number) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  const Result* result = s->result;
  if (result == nullptr && s->dbc->script != nullptr) result = s->dbc->script->result_for(s->prepared);
  SQLRETURN rc = SQL_SUCCESS;
  if (result == nullptr || column < 1 || column > result->columns.size()) {
    rc = fail(s, SQL_ERROR, "07009", "Invalid descriptor index");
  } else {
    const Column& c = result->columns[column - 1];
    // Stays 0 for the text fields and for fields not listed below, which still succeed.
    SQLLEN value = 0;
    switch (field) {
      case SQL_DESC_NAME:
      case SQL_DESC_LABEL:
      case SQL_DESC_BASE_COLUMN_NAME: copy_text(c.name, text, size, length); break;
      case SQL_DESC_TABLE_NAME:
      case SQL_DESC_BASE_TABLE_NAME:
        // Plays an asynchronous call. With table_still at 2, the first two calls answer
        // SQL_STILL_EXECUTING without touching the buffer and the third gives the name. The count
        // then returns to 0, so the next question waits again. The name and base-name fields share
        // the count.
        if (s->table_still[column] < c.table_still) {
          ++s->table_still[column];
          rc = SQL_STILL_EXECUTING;
        } else {
          s->table_still[column] = 0;
          copy_text(c.table, text, size, length);
        }
        break;
      case SQL_DESC_TYPE:
      case SQL_DESC_CONCISE_TYPE: value = c.sql_type; break;
      case SQL_DESC_LENGTH:
      case SQL_DESC_OCTET_LENGTH:
      // The script has one size per column, which serves for length, octet length, display size
      // and precision alike.
      case SQL_DESC_DISPLAY_SIZE: value = SQLLEN(c.size); break;
      case SQL_DESC_PRECISION: value = SQLLEN(c.size); break;
      case SQL_DESC_SCALE: value = c.digits; break;
      case SQL_DESC_NULLABLE: value = c.nullable; break;
      case SQL_DESC_UPDATABLE: value = c.updatable; break;
      case SQL_DESC_AUTO_UNIQUE_VALUE: value = c.auto_unique; break;
      case SQL_DESC_UNSIGNED: value = c.is_unsigned; break;
      default: break;
    }
    if (number != nullptr) *number = value;
  }
  log_line(s->dbc, "SQLColAttribute(" + name(s) + ", " + std::to_string(column) + ", " + std::to_string(field) +
                       ") = " + rc_text(rc));
  return rc;
}

// Only the pointers are kept. Each later fetch that lands on a row writes through them, so the
// buffer and indicator must outlive the binding.
SQLRETURN SQL_API SQLBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER buffer,
                             SQLLEN size, SQLLEN* indicator) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  // A null buffer unbinds the column, whatever the other arguments are.
  if (buffer == nullptr) {
    s->columns.erase(column);
  } else {
    // Columns and parameters share the Binding type; the direction, SQL type, size and digits mean
    // nothing for a column.
    s->columns[column] = {SQL_PARAM_INPUT, c_type, 0, 0, 0, buffer, size, indicator};
  }
  log_line(s->dbc, "SQLBindCol(" + name(s) + ", " + std::to_string(column) + ", " + std::to_string(c_type) + ", " +
                       std::to_string(size) + ") = 0");
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT handle) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  return fetch_to(s, s->position + 1, "SQLFetch", "");
}

// Turns the orientation into a 1-based row and leaves range checks and clamping to fetch_to.
SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  const int64_t rows = s->result ? int64_t(s->result->rows.size()) : 0;
  // Also the answer for SQL_FETCH_NEXT and for orientations not listed.
  int64_t row = s->position + 1;
  switch (orientation) {
    case SQL_FETCH_PRIOR: row = s->position - 1; break;
    case SQL_FETCH_FIRST: row = 1; break;
    case SQL_FETCH_LAST: row = rows; break;
    // A negative offset counts from the end: with 5 rows, -1 gives row 5 and -5 gives row 1, while
    // -6 gives 0, before the first row.
    case SQL_FETCH_ABSOLUTE: row = offset < 0 ? rows + 1 + offset : offset; break;
    case SQL_FETCH_RELATIVE: row = s->position + offset; break;
    case SQL_FETCH_BOOKMARK: {
      // With no bookmark pointer or no matching row this stays 0, and an open result then answers
      // SQL_NO_DATA and stands before its first row.
      row = 0;
      const auto* mark = reinterpret_cast<const int32_t*>(s->attributes[SQL_ATTR_FETCH_BOOKMARK_PTR]);
      if (mark != nullptr && s->result != nullptr) {
        for (size_t i = 0; i < s->result->rows.size(); ++i) {
          // The offset counts from the marked row: a bookmark on row 3 with offset -1 gives row 2.
          // If several rows carry the bookmark, the last one counts.
          if (s->result->rows[i].bookmark == *mark) row = int64_t(i) + 1 + offset;
        }
      }
      break;
    }
    default: break;
  }
  return fetch_to(s, row, "SQLFetchScroll", ", " + std::to_string(orientation) + ", " + std::to_string(offset));
}

// Reads one column of the current row, long values in pieces over several calls. The place reached
// is kept per column until the next fetch or the closing of the cursor, so columns can be read in
// turns.
SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER buffer,
                             SQLLEN size, SQLLEN* indicator) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  SQLRETURN rc = SQL_SUCCESS;
  if (const Answer* scripted = answer_of(s, "SQLGetData")) {
    rc = give(s, *scripted);
  } else if (s->result == nullptr || s->position < 1 || s->position > int64_t(s->result->rows.size())) {
    rc = fail(s, SQL_ERROR, "24000", "Invalid cursor state");
  } else {
    const Row& r = s->result->rows[size_t(s->position - 1)];
    if (column == 0) {
      Value bookmark{false, false, std::to_string(r.bookmark)};
      bool cut = false;
      // The bookmark has no stored offset, so it can be read again and again.
      SQLLEN length = put_value(bookmark, c_type == SQL_C_VARBOOKMARK ? SQL_C_SBIGINT : SQL_C_LONG, buffer, size, 0, &cut);
      if (indicator) *indicator = length;
    } else if (column > r.values.size()) {
      rc = fail(s, SQL_ERROR, "07009", "Invalid descriptor index");
    } else {
      // A column not read since the last fetch gets its entry here, starting at 0.
      SQLLEN& offset = s->get_data_offsets[column];
      const Value& value = r.values[column - 1];
      // The value has been read to its end. The test for a positive offset lets an empty value be
      // delivered once before SQL_NO_DATA, and a NULL answers SQL_NULL_DATA each time.
      if (!value.null && offset > 0 && size_t(offset) >= value.bytes.size()) {
        rc = SQL_NO_DATA;
      } else {
        bool cut = false;
        SQLLEN length = put_value(value, c_type, buffer, size, offset, &cut);
        if (indicator) *indicator = length;
        // The step must match what put_value copied: for text the terminator takes a byte, so a
        // buffer of 4 moves on by 3.
        if (cut) {
          // A zero-length buffer (a length probe) takes nothing.
          offset += std::max<SQLLEN>(0, c_type == SQL_C_BINARY ? size : size - 1);
          rc = fail(s, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated");
        } else {
          // One past the size marks the value as finished, and is above 0 even for an empty one: 6
          // bytes give 7, none gives 1.
          offset = SQLLEN(value.bytes.size()) + 1;
        }
      }
    }
  }
  log_line(s->dbc, "SQLGetData(" + name(s) + ", " + std::to_string(column) + ", " + std::to_string(c_type) + ", " +
                       std::to_string(size) + ") = " + rc_text(rc));
  return rc;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT io_type, SQLSMALLINT c_type,
                                   SQLSMALLINT sql_type, SQLULEN size, SQLSMALLINT digits, SQLPOINTER buffer,
                                   SQLLEN buffer_length, SQLLEN* indicator) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  // Binding a number again replaces its earlier entry. The buffer and indicator are read, and
  // output written, at execution, so they must still be valid then; the binding lasts over
  // executions until SQL_RESET_PARAMS.
  s->params[number] = {io_type, c_type, sql_type, size, digits, buffer, buffer_length, indicator};
  log_line(s->dbc, "SQLBindParameter(" + name(s) + ", " + std::to_string(number) + ", " + std::to_string(io_type) +
                       ", " + std::to_string(c_type) + ", " + std::to_string(sql_type) + ", " + std::to_string(size) +
                       ", " + std::to_string(digits) + ", " + std::to_string(buffer_length) + ") = 0");
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                                   SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  // Goes by the prepared text and not the open result, so parameters can be described before
  // execution.
  const Result* result = s->dbc->script ? s->dbc->script->result_for(s->prepared) : nullptr;
  SQLRETURN rc = SQL_SUCCESS;
  if (const Answer* scripted = answer_of(s, "SQLDescribeParam")) {
    rc = give(s, *scripted);
  } else if (result == nullptr || result->params.count(number) == 0) {
    // Also the answer when the script has the statement but does not describe this parameter.
    rc = fail(s, SQL_ERROR, "07009", "Invalid descriptor index");
  } else {
    const ParamDescription& p = result->params.at(number);
    if (type) *type = p.sql_type;
    if (size) *size = p.size;
    if (digits) *digits = p.digits;
    if (nullable) *nullable = p.nullable;
  }
  log_line(s->dbc, "SQLDescribeParam(" + name(s) + ", " + std::to_string(number) + ") = " + rc_text(rc));
  return rc;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT handle, SQLLEN* count) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  const Result* result = s->dbc->script ? s->dbc->script->result_for(s->prepared) : nullptr;
  // The count comes from the script's entry for the SQL text, not from the number of scripted
  // rows; -1 says that it is not known.
  if (count) *count = result && result->row_count ? *result->row_count : -1;
  log_line(s->dbc, "SQLRowCount(" + name(s) + ") = 0 " + std::to_string(count ? *count : 0));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT handle, SQLCHAR* buffer, SQLSMALLINT size, SQLSMALLINT* length) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  // Without a scripted name the ordinal makes one that differs per statement: stmt3 has SQL_CUR3.
  std::string cursor = s->dbc->script && s->dbc->script->cursor_name ? *s->dbc->script->cursor_name
                                                                     : "SQL_CUR" + std::to_string(s->ordinal);
  SQLRETURN rc = copy_text(cursor, buffer, size, length) ? fail(s, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated") : SQL_SUCCESS;
  log_line(s->dbc, "SQLGetCursorName(" + name(s) + ") = " + rc_text(rc));
  return rc;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  // Each option resets its own part and leaves the others: closing keeps the bindings, and
  // unbinding keeps the cursor open. Other options change nothing and succeed.
  if (option == SQL_CLOSE) close_cursor(s);
  if (option == SQL_UNBIND) s->columns.clear();
  if (option == SQL_RESET_PARAMS) s->params.clear();
  log_line(s->dbc, "SQLFreeStmt(" + name(s) + ", " + std::to_string(option) + ") = 0");
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT handle) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  // Closing with no open cursor succeeds too.
  close_cursor(s);
  log_line(s->dbc, "SQLCloseCursor(" + name(s) + ") = 0");
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  SQLRETURN rc = SQL_SUCCESS;
  if (const Answer* scripted = answer_of(s, "SQLSetStmtAttr")) rc = give(s, *scripted);
  // Stored as a bare integer whether it is a number or a pointer; the fetch calls turn the pointer
  // attributes back. A scripted failure leaves the earlier value in place.
  if (SQL_SUCCEEDED(rc)) s->attributes[attribute] = reinterpret_cast<SQLULEN>(value);
  log_line(s->dbc, "SQLSetStmtAttr(" + name(s) + ", " + std::to_string(attribute) + ", " +
                       std::to_string(reinterpret_cast<SQLULEN>(value)) + ") = " + rc_text(rc));
  return rc;
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                 SQLINTEGER* length) {
  Guard guard(driver_lock());
  Stmt* s = stmt_of(handle);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  // An attribute that was not set reads as 0.
  SQLULEN answer = s->attributes.count(attribute) ? s->attributes.at(attribute) : 0;
  const Script* script = s->dbc->script.get();
  // The script's cursor type and concurrency win over the stored value, so a script can answer
  // something other than what the application set.
  if (attribute == SQL_ATTR_CURSOR_TYPE && script && script->cursor_type) answer = SQLULEN(*script->cursor_type);
  if (attribute == SQL_ATTR_CONCURRENCY && script && script->concurrency) answer = SQLULEN(*script->concurrency);
  // The row number comes from the script's row, not from the position, so the two may differ; off
  // the rows it is 0.
  if (attribute == SQL_ATTR_ROW_NUMBER) {
    answer = s->result && s->position >= 1 && s->position <= int64_t(s->result->rows.size())
                 ? SQLULEN(s->result->rows[size_t(s->position - 1)].row_number)
                 : 0;
  }
  if (attribute == SQL_ATTR_APP_ROW_DESC || attribute == SQL_ATTR_APP_PARAM_DESC ||
      attribute == SQL_ATTR_IMP_ROW_DESC || attribute == SQL_ATTR_IMP_PARAM_DESC) {
    // Descriptors are not kept; the driver manager does not need them for the calls here.
    if (value) *static_cast<SQLPOINTER*>(value) = nullptr;
  } else if (value) {
    *static_cast<SQLULEN*>(value) = answer;
  }
  if (length) *length = sizeof(SQLULEN);
  log_line(s->dbc, "SQLGetStmtAttr(" + name(s) + ", " + std::to_string(attribute) + ") = 0");
  return SQL_SUCCESS;
}

// Null catalogue, schema and type with table T are logged as SQLTables(stmt1, null, null, "T",
// null).
SQLRETURN SQL_API SQLTables(SQLHSTMT handle, SQLCHAR* catalog, SQLSMALLINT catalog_length, SQLCHAR* schema,
                            SQLSMALLINT schema_length, SQLCHAR* table, SQLSMALLINT table_length, SQLCHAR* type,
                            SQLSMALLINT type_length) {
  return catalogue(handle, "SQLTables", arg(catalog, catalog_length) + arg(schema, schema_length) +
                                            arg(table, table_length) + arg(type, type_length));
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT handle, SQLCHAR* catalog, SQLSMALLINT catalog_length, SQLCHAR* schema,
                             SQLSMALLINT schema_length, SQLCHAR* table, SQLSMALLINT table_length, SQLCHAR* column,
                             SQLSMALLINT column_length) {
  return catalogue(handle, "SQLColumns", arg(catalog, catalog_length) + arg(schema, schema_length) +
                                             arg(table, table_length) + arg(column, column_length));
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT handle, SQLCHAR* catalog, SQLSMALLINT catalog_length, SQLCHAR* schema,
                                SQLSMALLINT schema_length, SQLCHAR* procedure, SQLSMALLINT procedure_length) {
  return catalogue(handle, "SQLProcedures",
                   arg(catalog, catalog_length) + arg(schema, schema_length) + arg(procedure, procedure_length));
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT handle, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                      SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* procedure,
                                      SQLSMALLINT procedure_length, SQLCHAR* column, SQLSMALLINT column_length) {
  return catalogue(handle, "SQLProcedureColumns", arg(catalog, catalog_length) + arg(schema, schema_length) +
                                                      arg(procedure, procedure_length) + arg(column, column_length));
}

// Tells the caller which functions the driver has. The list is kept by hand: an entry point added
// without its number here is reported as not supported. Unlike the statement calls, this one is
// not logged.
SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  Guard guard(driver_lock());
  if (!is_handle(hdbc, Kind::dbc)) return SQL_INVALID_HANDLE;
  static const SQLUSMALLINT kFunctions[] = {
      SQL_API_SQLALLOCHANDLE,    SQL_API_SQLFREEHANDLE,     SQL_API_SQLSETENVATTR,     SQL_API_SQLGETENVATTR,
      SQL_API_SQLDRIVERCONNECT,  SQL_API_SQLDISCONNECT,     SQL_API_SQLGETINFO,        SQL_API_SQLENDTRAN,
      SQL_API_SQLPREPARE,        SQL_API_SQLEXECUTE,        SQL_API_SQLEXECDIRECT,     SQL_API_SQLNUMRESULTCOLS,
      SQL_API_SQLDESCRIBECOL,    SQL_API_SQLCOLATTRIBUTE,   SQL_API_SQLBINDCOL,        SQL_API_SQLFETCH,
      SQL_API_SQLFETCHSCROLL,    SQL_API_SQLGETDATA,        SQL_API_SQLBINDPARAMETER,  SQL_API_SQLDESCRIBEPARAM,
      SQL_API_SQLPARAMDATA,      SQL_API_SQLPUTDATA,        SQL_API_SQLROWCOUNT,       SQL_API_SQLGETCURSORNAME,
      SQL_API_SQLFREESTMT,       SQL_API_SQLCLOSECURSOR,    SQL_API_SQLGETSTMTATTR,    SQL_API_SQLSETSTMTATTR,
      SQL_API_SQLGETCONNECTATTR, SQL_API_SQLSETCONNECTATTR, SQL_API_SQLCOLUMNS,        SQL_API_SQLTABLES,
      SQL_API_SQLPROCEDURES,     SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLGETDIAGREC,   SQL_API_SQLGETDIAGFIELD,
      SQL_API_SQLGETFUNCTIONS};
  if (supported == nullptr) return SQL_ERROR;
  // Fills a bit map of 16-bit words in which function f is bit f & 15 of word f >> 4: SQLTables,
  // number 54, is bit 6 of word 3. The caller's array must hold SQL_API_ODBC3_ALL_FUNCTIONS_SIZE
  // words.
  if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
    std::memset(supported, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof(SQLUSMALLINT));
    for (SQLUSMALLINT f : kFunctions) supported[f >> 4] |= SQLUSMALLINT(1 << (f & 15));
    return SQL_SUCCESS;
  }
  *supported = SQL_FALSE;
  // For a single function one value is written, and a number that is not in the list leaves it at
  // SQL_FALSE.
  for (SQLUSMALLINT f : kFunctions) {
    if (f == function) *supported = SQL_TRUE;
  }
  return SQL_SUCCESS;
}

}  // extern "C"
