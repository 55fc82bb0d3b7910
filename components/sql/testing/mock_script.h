// Writes the scripts of the mock ODBC driver (mock_driver/): what given calls answer,
// the connect answer by connection string, SQLGetInfo texts, statement and catalogue
// results. The result lines (Column, Row, Fetch, RowCount, Param, Output, Execute) join
// the result last begun with Result or Catalog. The driver reads the script at each
// SQLDriverConnect, from the MockScript attribute of the connection string, the data
// source or the driver's section.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vlsql::testing {

// The built mock driver.
std::string mock_driver_file();

struct MockDiag {
  std::string state;
  int32_t native = 0;
  std::string text;
};

struct MockValue {
  bool null = false;
  bool no_total = false;  // reported length SQL_NO_TOTAL while it is cut
  std::string bytes;
  MockValue(const char* text) : bytes(text) {}  // NOLINT: rows are written as texts
  MockValue(std::string text) : bytes(std::move(text)) {}  // NOLINT
  static MockValue Null();
  static MockValue Long(std::string text);
};

struct MockColumn {
  MockColumn(std::string column_name, int16_t type, uint64_t column_size, int16_t column_digits, int16_t can_be_null)
      : name(std::move(column_name)), sql_type(type), size(column_size), digits(column_digits),
        nullable(can_be_null) {}

  std::string name;
  int16_t sql_type = 12;
  uint64_t size = 10;
  int16_t digits = 0;
  int16_t nullable = 1;
  int32_t updatable = 2;
  int32_t auto_unique = 0;
  int32_t is_unsigned = 0;
  std::string table;
  int32_t table_still = 0;  // SQL_STILL_EXECUTING answers before the table name
};

class MockScript {
 public:
  // The n-th call (from 1; 0: every call) of `function` answers `rc` with `diags`.
  MockScript& Answer(const std::string& function, int n, int16_t rc, const std::vector<MockDiag>& diags = {});
  // A connection string matching `pattern` (exactly, or by ECMAScript expression)
  // answers `rc` with `diags`; the first match counts.
  MockScript& Connect(const std::string& pattern, bool regex, int16_t rc, const std::vector<MockDiag>& diags = {});
  MockScript& Info(int info_type, const std::string& text);
  MockScript& CursorName(const std::string& name);
  MockScript& CursorType(int64_t value);
  MockScript& Concurrency(int64_t value);

  MockScript& Result(const std::string& sql, bool regex = false);
  MockScript& Catalog(const std::string& function);
  MockScript& Column(const MockColumn& column);
  // Bookmark and row number default to the row's position from 1.
  MockScript& Row(const std::vector<MockValue>& values, int64_t bookmark = -1, int64_t row_number = -1);
  MockScript& Fetch(int n, int16_t rc, const std::vector<MockDiag>& diags = {});
  MockScript& RowCount(int64_t count);
  MockScript& Param(int number, int16_t sql_type, uint64_t size, int16_t digits, int16_t nullable);
  MockScript& Output(int number, const MockValue& value);
  MockScript& Execute(int16_t rc, const std::vector<MockDiag>& diags = {});

  const std::string& Text() const { return text_; }
  void Write(const std::string& path) const;

 private:
  void Diags(const std::vector<MockDiag>& diags);
  std::string text_;
};

}  // namespace vlsql::testing
