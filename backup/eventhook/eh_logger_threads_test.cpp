// Eight threads logging through the handler's one logger at once: every entry comes
// out as one whole line, none lost, none torn.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/host_files.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr int kThreads = 8;
constexpr int kEntries = 1000;

// The thread and entry numbers of a whole line "I  <thread id>  <time>   thread <t>
// entry <i>", or {-1, -1}.
std::pair<int, int> entryOf(const std::string& line) {
  const size_t text = line.rfind("   thread ");
  if (line.compare(0, 3, "I  ") != 0 || text == std::string::npos || line.find_first_not_of("0123456789", 3) < 4) {
    return {-1, -1};
  }
  int thread = -1;
  int entry = -1;
  char rest = 0;
  if (std::sscanf(line.c_str() + text, "   thread %d entry %d%c", &thread, &entry, &rest) != 2) return {-1, -1};
  return {thread, entry};
}

TEST(CEHLoggerThreadsTest, EightThreadsLeaveEightThousandWholeLines) {
  sweh::testing::HandlerRoot root;
  CEHLogger::release();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEntries; ++i) {
        const std::string text = "thread " + std::to_string(t) + " entry " + std::to_string(i);
        CEHLogger::getInstance()->log(CEHLogger::kInformation, vq::String(text.c_str(), -1, nullptr));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  CEHLogger::release();

  const std::string content = vqwin::testing::read_file(root.logsFolder() + "/swevent.log");
  std::set<std::pair<int, int>> seen;
  size_t start = 0;
  while (start < content.size()) {
    const size_t end = content.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "torn last line: " << content.substr(start);
    const std::string text = content.substr(start, end - start);
    const std::pair<int, int> entry = entryOf(text);
    ASSERT_NE(entry.first, -1) << text;
    EXPECT_TRUE(seen.emplace(entry).second) << text;
    start = end + 2;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEntries));
}

}  // namespace
