// The database-names exports called by racing threads against the engine stand-in:
// the process mutex lets one in at a time, and every call still answers as alone.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "recmgr/dif_semaphore.h"
#include "recmgr/rova_api.h"
#include "recmgr/testing/dbnames_fixture.h"

namespace {

using recmgr::testing::DbnamesFixture;

constexpr int kThreads = 8;
constexpr int kRounds = 10;

class DbnamesThreadsTest : public DbnamesFixture {};

TEST_F(DbnamesThreadsTest, NoTwoThreadsAreEverInsideTheMutex) {
  // The single name added here is what makes a count of 1 the right answer in every round.
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1"), 0);
  CDifSemaphore::Instance().PeakInsideForTesting(true);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  // One slot per thread, so the counters need no lock; they are read after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holding all eight threads at the barrier makes their first calls collide instead of
      // running one after another.
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        uint8_t flags[2] = {0, uint8_t((t + i) & 1)};
        // The sizes go in by pointer and can come back changed, so each round sets them afresh.
        uintptr_t dictionarySize = 256, dataSize = 513, count = 0;
        char dictionary[256], data[513];
        failures[t] += SQLGetDatabaseInfo("DB1", flags, &dictionarySize, dictionary, &dataSize, data) != 0;
        failures[t] += SQLGetCountDatabaseNames(&count) != 0 || count != 1;
        // Writes the same name and locations back, so the other threads' lookups and counts stay
        // valid whatever the interleaving.
        failures[t] += SQLModifyDatabaseInfo("DB1", "DB1", 6, "C:\\DB1", 5, "C:\\D1", flags) != 0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(CDifSemaphore::Instance().PeakInsideForTesting(false), 1);
}

}  // namespace
