// The poll's stop flag across threads: a wait ends as soon as the flag is set, and a
// wait on a set flag does not wait.
#include "backup/gui/stop_flag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vlbackupgui::StopFlag;

TEST(StopFlag, UnsetWaitsTheWholeSpanAndAnswersFalse) {
  StopFlag flag;
  EXPECT_FALSE(flag.is_set());
  EXPECT_FALSE(flag.wait_for(20ms));
}

TEST(StopFlag, SettingEndsEveryWaiterAtOnce) {
  StopFlag flag;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    // An hour: a waiter that the flag does not wake would hold the test to its limit.
    waiters.emplace_back([&] { woken += flag.wait_for(std::chrono::hours(1)) ? 1 : 0; });
  }
  std::this_thread::sleep_for(20ms);
  flag.set();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
  EXPECT_TRUE(flag.is_set());
  EXPECT_TRUE(flag.wait_for(std::chrono::hours(1))) << "a set flag answers at once";
}

TEST(StopFlag, APollLoopEndsOnTheFlagBetweenRounds) {
  StopFlag flag;
  std::atomic<int> rounds{0};
  std::thread poll([&] {
    while (!flag.is_set()) {
      ++rounds;
      if (flag.wait_for(std::chrono::hours(1))) break;
    }
  });
  while (rounds.load() == 0) std::this_thread::yield();
  flag.set();
  poll.join();
  EXPECT_EQ(rounds.load(), 1);
}

}  // namespace
