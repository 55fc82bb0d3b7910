// Reads the mock ODBC driver's log: one line per driver call, "<seq> <Function>(<args>)
// = <rc>", and after an execution one line per bound input parameter ("param <number>
// <C type> <SQL type> <size> <digits> <indicator> <hex bytes>"). Handles are named by
// kind and ordinal (env1, dbc1, stmt3), texts are quoted with C escapes and every PWD
// value shows as ***.
#pragma once

#include <string>
#include <vector>

namespace vlsql::testing {

class MockLog {
 public:
  explicit MockLog(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  // The lines written so far, without their sequence numbers.
  std::vector<std::string> Lines() const;
  // The calls of `function` whose line contains `text` (every call for "").
  std::vector<std::string> Calls(const std::string& function, const std::string& text = "") const;
  size_t Count(const std::string& function, const std::string& text = "") const {
    return Calls(function, text).size();
  }
  // The parameter lines written after the calls.
  std::vector<std::string> Params() const;
  // Empties the log.
  void Clear() const;

 private:
  std::string path_;
};

}  // namespace vlsql::testing
