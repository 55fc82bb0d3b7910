// The backup state, the on/off lock and the opens counter under threads: one instance
// from concurrent first calls, accessors that never tear, commands that never overlap,
// and a count that is exact while opens come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "backup/eventhook/on_off_lock.h"
#include "backup/eventhook/opens_counter.h"
#include "backup/eventhook/state_mgr.h"
#include "classlib/testing/library_environment.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr int kThreads = 8;
constexpr auto kPatience = std::chrono::seconds(60);

// Runs `body(index)` on kThreads threads released together.
template <class Body>
void onThreads(Body body) {
  // The latch opens only when all kThreads threads have arrived, so no body runs while threads are
  // still being created, and the bodies' first calls come close together.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is copied because the loop goes on changing it; the latch and `body` can be captured by
    // reference because the joins below finish before either goes out of scope.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      body(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(StateThreadsTest, ConcurrentFirstCallsMakeOneStateAndOneLock) {
  CStateMgr::release();
  destroyOnOffLock();
  std::vector<CStateMgr*> states(kThreads);
  std::vector<LockOnOffImpl*> locks(kThreads);
  onThreads([&](int i) {
    // Each thread writes its own element, so the vectors need no lock. Only the address is kept:
    // the comparison below relies on the module's instance staying in place until the release at
    // the end.
    states[i] = CStateMgr::getInstance().get();
    locks[i] = getOnOffLock().get();
  });
  vq::Reference<CStateMgr> state = CStateMgr::getInstance();
  vq::Reference<LockOnOffImpl> lock = getOnOffLock();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(states[i], state.get());
    EXPECT_EQ(locks[i], lock.get());
  }
  CStateMgr::release();
  destroyOnOffLock();
}

TEST(StateThreadsTest, AccessorsReadOnlyValuesThatWereWritten) {
  CStateMgr::release();
  vq::Reference<CStateMgr> mgr = CStateMgr::getInstance();
  std::atomic<int> bad{0};
  onThreads([&](int i) {
    for (int n = 0; n < 2000; ++n) {
      if (i % 2 == 0) {
        // Even indexes write states 0 to 3 and flags 0 or 1, exactly the ranges that the odd
        // indexes accept.
        mgr->setState(static_cast<BackupState>(n % 4));
        mgr->setErrorFlag(n % 2);
      } else {
        const auto state = static_cast<int32_t>(mgr->getState());
        // State and flag are read by separate calls, so they may come from different writes; each
        // is checked against its own range only.
        if (state < 0 || state > 3 || mgr->getErrorFlag() > 1) ++bad;
      }
    }
  });
  EXPECT_EQ(bad.load(), 0);
  CStateMgr::release();
}

TEST(StateThreadsTest, OnlyOneCommandHoldsTheOnOffLockAtATime) {
  destroyOnOffLock();
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int entries = 0;  // written only under the on/off lock
  onThreads([&](int) {
    for (int n = 0; n < 500; ++n) {
      OnOffLockHold hold;
      // fetch_add answers the count before the addition, so anything but 0 means another thread is
      // between the two counter steps.
      if (inside.fetch_add(1) != 0) ++overlaps;
      ++entries;
      inside.fetch_sub(1);
    }
  });
  EXPECT_EQ(overlaps.load(), 0);
  // 8 threads of 500 rounds make 4000; an increment lost on the plain int would leave it lower.
  EXPECT_EQ(entries, kThreads * 500);
  destroyOnOffLock();
}

TEST(StateThreadsTest, AHeldLockKeepsOtherThreadsOut) {
  destroyOnOffLock();
  std::promise<void> taken;
  std::promise<void> done;
  std::thread command([&] {
    OnOffLockHold hold;
    taken.set_value();
    done.get_future().wait();
  });
  ASSERT_EQ(taken.get_future().wait_for(kPatience), std::future_status::ready);
  // The command thread is still waiting on `done`, so its hold is in force here.
  EXPECT_FALSE(getOnOffLock()->tryAcquire());
  done.set_value();
  command.join();
  // The join comes first, since the hold ends only when the command's scope is left.
  ASSERT_TRUE(getOnOffLock()->tryAcquire());
  getOnOffLock()->release();
  destroyOnOffLock();
}

TEST(StateThreadsTest, TheCountSeesEveryOpenUntilItLeaves) {
  ASSERT_EQ(opensInProgress(), 0);
  std::promise<void> counted;
  std::promise<void> finish;
  std::thread open([&] {
    OpenInProgress guard;
    // Signalled after the guard is made, so the count already includes this open when the test
    // wakes.
    counted.set_value();
    finish.get_future().wait();
  });
  ASSERT_EQ(counted.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(opensInProgress(), 1);
  finish.set_value();
  open.join();
  EXPECT_EQ(opensInProgress(), 0);
}

TEST(StateThreadsTest, TheCountStaysExactWhileOpensComeAndGo) {
  ASSERT_EQ(opensInProgress(), 0);
  std::atomic<bool> running{true};
  std::atomic<int> outOfRange{0};
  std::thread watcher([&] {
    while (running.load()) {
      const int32_t count = opensInProgress();
      // A worker has at most one guard at a time, so a sample lies between 0 and 8.
      if (count < 0 || count > kThreads) ++outOfRange;
    }
  });
  onThreads([](int) {
    for (int n = 0; n < 2000; ++n) OpenInProgress guard;
  });
  // onThreads has joined its workers by now, so the watcher has been free to sample for the whole
  // run.
  running.store(false);
  watcher.join();
  EXPECT_EQ(outOfRange.load(), 0);
  EXPECT_EQ(opensInProgress(), 0);
}

}  // namespace
