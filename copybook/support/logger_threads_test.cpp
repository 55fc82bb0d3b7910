// CLogger from eight threads at once: every line written whole, none lost.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "classlib/testing/library_environment.h"
#include "copybook/support/logger.h"
#include "copybook/testing/executor_root.h"

namespace copybook::testing {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

TEST(LoggerThreads, EightThreadsLeaveEveryLineWhole) {
  // Declared first so that it is destroyed last, after the threads are joined and the log has been
  // read.
  ExecutorRoot root({.installData = true, .messageBundle = false, .saxReader = false});
  // Clears what earlier logging in this process left behind, so the file starts with this test's
  // lines.
  CLogger::resetForTesting();
  CLogger::getInstance()->setLogPath(vq::String(u"C:\\KORDB\\DATA\\logs\\copybookexec.log"));
  constexpr int kThreads = 8;
  constexpr int kLines = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. Each
    // thread fetches the instance itself, so getInstance is called concurrently too.
    threads.emplace_back([t] {
      vq::Reference<CLogger> logger = CLogger::getInstance();
      for (int i = 0; i < kLines; ++i) {
        logger->log(vq::String::valueOf(t) + u" line " + vq::String::valueOf(i) + u" end");
      }
    });
  }
  // All writers must have finished before the file is read, and destroying a thread that is still
  // joinable would end the program.
  for (std::thread& thread : threads) thread.join();
  CLogger::resetForTesting();

  std::ifstream in(root.logsFolder() + "/copybookexec.log");
  // next[k] is the line number expected next from thread k.
  std::vector<int> next(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    size_t bar = line.find(" | ");
    ASSERT_NE(bar, std::string::npos) << line;
    int thread = -1, number = -1;
    char tail[8] = {};
    ASSERT_EQ(sscanf(line.c_str() + bar + 3, "%d line %d %3s", &thread, &number, tail), 3) << line;
    ASSERT_STREQ(tail, "end");
    // Checked before thread is used as an index into next.
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    // Each thread's own lines keep their order.
    EXPECT_EQ(number, next[thread]++) << line;
  }
  // With the order check above, 8 * 1000 = 8000 lines mean that each thread's numbers 0 to 999 are
  // there once.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace copybook::testing
