// What a mock-driver script says (its text is written by testing/mock_script.h): the
// answers of given calls, the connect answer by connection string, SQLGetInfo texts,
// statement results by SQL text, catalogue results, the cursor name and read-back
// statement attributes. The driver runs no SQL: it answers what the script holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vqmock {

struct Diag {
  std::string state;
  int32_t native = 0;
  std::string text;
};

// A return code with the diagnostic records that go with it.
struct Answer {
  int16_t rc = 0;
  std::vector<Diag> diags;
};

// Matches a text exactly or by an ECMAScript regular expression.
struct TextMatch {
  bool regex = false;
  std::string text;
  bool matches(const std::string& subject) const;
};

struct Column {
  std::string name;
  int16_t sql_type = 12;
  uint64_t size = 0;
  int16_t digits = 0;
  int16_t nullable = 1;
  int32_t updatable = 2;  // SQL_ATTR_READWRITE_UNKNOWN
  int32_t auto_unique = 0;
  int32_t is_unsigned = 0;
  std::string table;
  int32_t table_still = 0;  // SQL_STILL_EXECUTING answers before the table name
};

struct Value {
  bool null = false;
  bool no_total = false;  // a long value whose length is reported as SQL_NO_TOTAL
  std::string bytes;
};

struct Row {
  int64_t bookmark = 0;
  int64_t row_number = 0;
  std::vector<Value> values;
};

struct ParamDescription {
  int16_t sql_type = 12;
  uint64_t size = 0;
  int16_t digits = 0;
  int16_t nullable = 1;
};

struct Result {
  TextMatch sql;
  std::vector<Column> columns;
  std::vector<Row> rows;
  std::map<int, Answer> fetches;  // per fetch number, from 1
  std::optional<int64_t> row_count;
  std::map<int, ParamDescription> params;
  std::map<int, Value> outputs;  // written into output parameters at execution
  std::optional<Answer> execute;   // the execution's own answer
};

struct Script {
  // Per function, per call number (0: every call).
  std::map<std::string, std::map<int, Answer>> answers;
  std::vector<std::pair<TextMatch, Answer>> connects;
  std::map<int, std::string> infos;
  std::vector<Result> results;
  std::map<std::string, Result> catalogues;  // by function name
  std::optional<std::string> cursor_name;
  std::optional<int64_t> cursor_type;
  std::optional<int64_t> concurrency;

  const Result* result_for(const std::string& sql) const;
};

// Parses `text`; a line that cannot be read throws std::runtime_error naming it.
Script parse_script(const std::string& text);

}  // namespace vqmock
