// Two threads on one locked array, each holding the array's lock across a run of
// operations: no other thread's element lands inside the run.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "recmgr/recmgr_array.h"
#include "recmgr/testing/library_environment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

TEST(RecmgrArrayThreadsTest, AHeldArrayLockKeepsARunTogether) {
  RecmgrArray* array = RecmgrArrayNew(8, 8, 0, 0);
  ASSERT_NE(array, nullptr);
  constexpr int kRuns = 300;
  auto worker = [array](uint32_t thread) {
    for (uint32_t run = 0; run < kRuns; ++run) {
      RecmgrArrayLock(array);
      // Counting takes no lock of its own; the position stays valid because this thread holds the
      // lock until the end of the run.
      int32_t start = RecmgrArrayCount(array);
      for (uint32_t i = 0; i < 3; ++i) {
        // Names the thread and its sequence number, so an element from the other thread would show
        // up in the checks below.
        uint32_t element[2] = {thread, run * 3 + i};
        EXPECT_EQ(RecmgrArrayAppend(array, element), 0);
      }
      for (int32_t i = 0; i < 3; ++i) {
        uint32_t element[2] = {};
        EXPECT_EQ(RecmgrArrayGetAt(array, element, start + i), 0);
        EXPECT_EQ(element[0], thread);
        EXPECT_EQ(element[1], run * 3 + uint32_t(i));
      }
      // True for runs 9, 19 and so on up to 299, which is 30 removals per thread.
      if (run % 10 == 9) {
        EXPECT_EQ(RecmgrArrayRemoveAt(array, start), 0);
      }
      RecmgrArrayUnlock(array);
    }
  };
  std::thread a(worker, 1u);
  std::thread b(worker, 2u);
  a.join();
  b.join();
  // Each thread adds 900 elements and removes 30, so 1740 remain.
  EXPECT_EQ(RecmgrArrayCount(array), 2 * (kRuns * 3 - kRuns / 10));
  RecmgrArrayDestroy(array);
}

}  // namespace
