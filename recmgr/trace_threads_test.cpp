// Eight threads entering and leaving one traced lock: every line of the trace file is
// whole (one of the three line forms), and each thread's lines are all there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/recmgr_sem.h"
#include "recmgr/testing/registry_values.h"
#include "recmgr/trace.h"

namespace {

// The lock is created after the switches are set, because creating it opens the channel that the
// threads write to.
TEST(TraceThreadsTest, ConcurrentLinesStayWhole) {
  vqwin::testing::TempRoot root;
  RecmgrTraceForgetForTesting();
  recmgr::testing::setRegistryText(recmgr::testing::kOdbcSection, "OdbcTrace", "1");
  recmgr::testing::setRegistryText(recmgr::testing::kOdbcSection, "TraceOutput", "C:\\threads.log");
  RecmgrSem* lock = RecmgrSemCreate(nullptr);
  ASSERT_NE(lock, nullptr);
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  // A plain int on purpose: the traced lock is its sole guard, so a lost update would show in the
  // total.
  int shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        RecmgrSemEnter(lock);
        // The nested enter returns 2, which is why the pattern below allows 1 or 2.
        RecmgrSemEnter(lock);  // recursive
        ++shared;
        RecmgrSemLeave(lock);
        RecmgrSemLeave(lock);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared, kThreads * kRounds);
  RecmgrSemRelease(&lock);

  const char* const whole = R"((>Sem(Enter|Leave) thread=[0-9a-f]+ cs=[0-9a-f]+ lok=[0-9]+ ownr=[0-9a-f]+)|(<SemEnter returned [12]\.))";
  std::istringstream in(vqwin::testing::read_file(root.drive_c() + "/threads.log"));
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    ASSERT_THAT(line, ::testing::MatchesRegex(whole)) << line;
  }
  // A round writes six lines: an entry and a return line for each of two enters, and one line for
  // each of two leaves. 8 * 200 * 6 gives 9600.
  EXPECT_EQ(count, kThreads * kRounds * 6);
  // Closes the log file before the root is destroyed at the end of the scope.
  RecmgrTraceForgetForTesting();
}

}  // namespace
