/*
 * Opens the log file afresh for each query, so a test sees what has been written up to that
 * moment; Calls and Params filter what Lines returns by prefix.
 */
#include "components/sql/testing/mock_log.h"

#include <fstream>

namespace vlsql::testing {

std::vector<std::string> MockLog::Lines() const {
  std::vector<std::string> lines;
  std::ifstream in(path_);
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.find(' ');
    // "12 SQLFetch(stmt1) = 0" becomes "SQLFetch(stmt1) = 0"; a line without a blank stays whole.
    lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return lines;
}

std::vector<std::string> MockLog::Calls(const std::string& function, const std::string& text) const {
  std::vector<std::string> calls;
  for (const std::string& line : Lines()) {
    // The added "(" keeps SQLFetch from matching SQLFetchScroll as well.
    if (line.rfind(function + "(", 0) == 0 && line.find(text) != std::string::npos) calls.push_back(line);
  }
  return calls;
}

std::vector<std::string> MockLog::Params() const {
  std::vector<std::string> params;
  for (const std::string& line : Lines()) {
    if (line.rfind("  param ", 0) == 0) params.push_back(line.substr(2));
  }
  return params;
}

void MockLog::Clear() const { std::ofstream(path_, std::ios::trunc); }

}  // namespace vlsql::testing
