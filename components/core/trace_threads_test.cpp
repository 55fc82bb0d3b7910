/*
 * Runs four threads that each trace 200 lines, then reads the trace file back to check that no
 * line was torn or lost and no number was given twice. The counter is read before the threads
 * start and again after they have joined, so traces made earlier in the process do not matter.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "components/core/testing/package_environment.h"
#include "components/core/trace.h"

namespace vl {
namespace {

namespace fs = std::filesystem;

// Lines traced from several threads at once come out whole, each numbered line with a
// number of its own.
TEST(TraceThreads, ConcurrentLinesStayWholeAndNumberedOnce) {
  const fs::path folder = fs::temp_directory_path() / ("dacore_trace_threads_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  // The file is later opened by its bare name, so the working directory must be this folder before
  // tracing starts.
  fs::current_path(folder);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  const int32_t first = getCountTrace();
  SetDiagnoseGetRecord(true);
  {
    // Each jthread joins in its destructor, so leaving this block waits for the last line before
    // recording is switched off.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        const std::u16string text = u"<line thread=\"" + std::u16string(1, static_cast<char16_t>(u'0' + t)) + u"\"/>";
        for (int i = 0; i < kLines; ++i) trace(text, true);
      });
    }
  }
  SetDiagnoseGetRecord(false);
  EXPECT_EQ(getCountTrace(), first + kThreads * kLines);

  std::ifstream in("VlAudit.xml", std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::istringstream lines(buffer.str());
  std::set<int> numbers;
  int traced = 0;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(line.ends_with("\r")) << line;
    if (!line.starts_with("<line thread=")) continue;
    ++traced;
    const size_t at = line.find("  ", line.find("<!--"));
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_TRUE(line.ends_with(" -->\r")) << line;
    // stoi stops at the first non-digit. A repeated number would leave the set smaller than 800.
    numbers.insert(std::stoi(line.substr(at + 2)));
  }
  EXPECT_EQ(traced, kThreads * kLines);
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kThreads * kLines));
  fs::current_path(previous);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vl
