/*
 * Builds the mock driver's script in memory: the builder methods append newline-ended lines to
 * text_ and return the script, so calls can be chained. Order counts, because lines are only ever
 * appended: diag lines land straight after the answer, connect, fetch or execute line they were
 * given with. Free texts pass through Quoted, so a line break inside one cannot split a script
 * line. The file changes only when Write is called, which therefore has to come before the
 * connection that reads it.
 */
#include "components/sql/testing/mock_script.h"

#include <fstream>
#include <stdexcept>

namespace vlsql::testing {
namespace {

// Takes each byte as unsigned, so those from 0x80 up fail the control-character test and UTF-8
// text passes unchanged. Control bytes get exactly two hex digits: a tab becomes \x09.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      static const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string ValueText(const MockValue& value) {
  // Null wins over no_total and the bytes. The bare word NULL stays distinct from the text "NULL",
  // which is written in quotes.
  if (value.null) return "NULL";
  return (value.no_total ? "nototal=" : "") + Quoted(value.bytes);
}

}  // namespace

std::string mock_driver_file() { return VQ_MOCK_DRIVER; }

MockValue MockValue::Null() {
  // MockValue has no default constructor, so an empty text serves to create it before the flag is
  // set.
  MockValue value("");
  value.null = true;
  return value;
}

MockValue MockValue::Long(std::string text) {
  MockValue value(std::move(text));
  value.no_total = true;
  return value;
}

void MockScript::Diags(const std::vector<MockDiag>& diags) {
  for (const MockDiag& d : diags) text_ += "diag " + d.state + " " + std::to_string(d.native) + " " + Quoted(d.text) + "\n";
}

MockScript& MockScript::Answer(const std::string& function, int n, int16_t rc, const std::vector<MockDiag>& diags) {
  // Answer("SQLFetch", 2, -1) writes "answer SQLFetch 2 -1", and n = 0 writes "*" in place of the
  // number. The function name goes out unquoted.
  text_ += "answer " + function + " " + (n == 0 ? std::string("*") : std::to_string(n)) + " " + std::to_string(rc) + "\n";
  Diags(diags);
  return *this;
}

MockScript& MockScript::Connect(const std::string& pattern, bool regex, int16_t rc,
                                const std::vector<MockDiag>& diags) {
  text_ += std::string("connect ") + (regex ? "regex " : "text ") + Quoted(pattern) + " " + std::to_string(rc) + "\n";
  Diags(diags);
  return *this;
}

MockScript& MockScript::Info(int info_type, const std::string& text) {
  // Info(SQL_DBMS_VER, "7.94.253") gives: info 18 "7.94.253".
  text_ += "info " + std::to_string(info_type) + " " + Quoted(text) + "\n";
  return *this;
}

MockScript& MockScript::CursorName(const std::string& name) {
  text_ += "cursorname " + Quoted(name) + "\n";
  return *this;
}

MockScript& MockScript::CursorType(int64_t value) {
  text_ += "cursortype " + std::to_string(value) + "\n";
  return *this;
}

MockScript& MockScript::Concurrency(int64_t value) {
  text_ += "concurrency " + std::to_string(value) + "\n";
  return *this;
}

MockScript& MockScript::Result(const std::string& sql, bool regex) {
  text_ += std::string("result ") + (regex ? "regex " : "text ") + Quoted(sql) + "\n";
  return *this;
}

MockScript& MockScript::Catalog(const std::string& function) {
  text_ += "catalog " + function + "\n";
  return *this;
}

MockScript& MockScript::Column(const MockColumn& c) {
  text_ += "column " + Quoted(c.name) + " " + std::to_string(c.sql_type) + " " + std::to_string(c.size) + " " +
           std::to_string(c.digits) + " " + std::to_string(c.nullable) + " updatable=" + std::to_string(c.updatable) +
           " autounique=" + std::to_string(c.auto_unique) + " unsigned=" + std::to_string(c.is_unsigned) +
           " table=" + Quoted(c.table) + " still=" + std::to_string(c.table_still) + "\n";
  return *this;
}

MockScript& MockScript::Row(const std::vector<MockValue>& values, int64_t bookmark, int64_t row_number) {
  text_ += "row";
  // A negative bookmark or row number means not given and leaves the field out, while 0 is
  // written. Row({"1", MockValue::Null()}, 5) gives: row bookmark=5 "1" NULL.
  if (bookmark >= 0) text_ += " bookmark=" + std::to_string(bookmark);
  if (row_number >= 0) text_ += " rownum=" + std::to_string(row_number);
  for (const MockValue& value : values) text_ += " " + ValueText(value);
  text_ += "\n";
  return *this;
}

MockScript& MockScript::Fetch(int n, int16_t rc, const std::vector<MockDiag>& diags) {
  text_ += "fetch " + std::to_string(n) + " " + std::to_string(rc) + "\n";
  Diags(diags);
  return *this;
}

MockScript& MockScript::RowCount(int64_t count) {
  text_ += "rowcount " + std::to_string(count) + "\n";
  return *this;
}

MockScript& MockScript::Param(int number, int16_t sql_type, uint64_t size, int16_t digits, int16_t nullable) {
  text_ += "param " + std::to_string(number) + " " + std::to_string(sql_type) + " " + std::to_string(size) + " " +
           std::to_string(digits) + " " + std::to_string(nullable) + "\n";
  return *this;
}

MockScript& MockScript::Output(int number, const MockValue& value) {
  text_ += "output " + std::to_string(number) + " " + ValueText(value) + "\n";
  return *this;
}

MockScript& MockScript::Execute(int16_t rc, const std::vector<MockDiag>& diags) {
  text_ += "execute " + std::to_string(rc) + "\n";
  Diags(diags);
  return *this;
}

void MockScript::Write(const std::string& path) const {
  // Truncating replaces an earlier script at this path, and binary mode keeps the line ends as
  // "\n".
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text_;
  // Also catches a failed open, since writing to an unopened stream sets its error state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vlsql::testing
