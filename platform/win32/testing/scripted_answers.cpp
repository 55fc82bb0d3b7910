/*
 * Reads a double's script on the first call, sorts its lines by entry, then hands them out one at
 * a time through a per-entry count.
 */
#include "platform/win32/testing/scripted_answers.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/win32/kordb_root.h"

namespace vqwin::testing {

std::optional<ScriptedAnswer> ScriptedAnswers::next(const std::string& entry) {
  std::lock_guard lock(mutex_);
  if (!read_) {
    // Set before the file is opened, so a missing script is not looked for again.
    read_ = true;
    std::ifstream file(kordb_root() + "/doubles/" + name_ + ".ini");
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream words(line);
      std::string name, result;
      if (!(words >> name >> result)) continue;
      ScriptedAnswer answer;
      auto [end, error] = std::from_chars(result.data(), result.data() + result.size(), answer.result);
      // Accepts whole decimal numbers only: "12x" drops the line.
      if (error != std::errc() || end != result.data() + result.size()) continue;
      for (std::string word; words >> word;) answer.texts.push_back(word);
      lines_[name].push_back(std::move(answer));
    }
  }
  // Logged before the look-up, so calls that find no line count too.
  std::ofstream(kordb_root() + "/doubles/" + name_ + ".calls", std::ios::app) << entry << "\n";
  std::vector<ScriptedAnswer>& lines = lines_[entry];
  size_t& used = used_[entry];
  if (used >= lines.size()) return std::nullopt;
  return lines[used++];
}

}  // namespace vqwin::testing
