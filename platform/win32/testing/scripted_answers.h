// The answers a test double gives, scripted in KORDB_ROOT/doubles/<double>.ini: one line
// per call, "<Entry> <result> [text...]", taken in order for each entry; an entry whose
// lines are used up answers `exhausted`. Lines are read when the double first answers.
// Every call is also logged, one "<Entry>" line each, in KORDB_ROOT/doubles/<double>.calls,
// so that a test can count the calls a library made. Thread-safe: one lock guards the
// script and the log.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vqwin::testing {

struct ScriptedAnswer {
  uint32_t result = 0;
  std::vector<std::string> texts;  // the words after the result
};

class ScriptedAnswers {
 public:
  explicit ScriptedAnswers(std::string name) : name_(std::move(name)) {}

  // The next answer of `entry`, none when its lines are used up.
  std::optional<ScriptedAnswer> next(const std::string& entry);

 private:
  std::mutex mutex_;
  const std::string name_;
  bool read_ = false;                                      // guarded by mutex_
  std::map<std::string, std::vector<ScriptedAnswer>> lines_;  // guarded by mutex_
  std::map<std::string, size_t> used_;                     // guarded by mutex_
};

}  // namespace vqwin::testing
