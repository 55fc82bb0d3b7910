/*
 * Checks the mutex calls from more than one thread: who holds the mutex, how many takes the holder
 * still owes, and what a handle without a mutex answers. Each fixture test gets a fresh mutex and
 * a worker thread, and makes a call either directly or through the worker, so that two threads
 * compete in a fixed order. A global environment starts the core before the first test, since the
 * mutexes are made through it. The stress test gives up the fixed order and lets four threads
 * contend.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/mutex.h"
#include "core/testing/worker_thread.h"
#include "core/vq_sync.h"

// These tests look inside the mutex objects, which only the static copy shows; that
// copy is started and stopped by its program.
namespace {
struct StartedCore : ::testing::Environment {
  void SetUp() override { ASSERT_EQ(VQCoreLibInit(), 0); }
  void TearDown() override { EXPECT_EQ(VQCoreLibUninit(), 0); }
};
// Registered during static initialisation, because gtest must know the environment before it runs
// the tests. gtest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const started_core = ::testing::AddGlobalTestEnvironment(new StartedCore);
}  // namespace

namespace {

using vq::core::testing::WorkerThread;

const VQHANDLE kBadHandles[] = {nullptr, VQ_NO_HANDLE};

class CoreMutexTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VQMutexCreate("CoreMutexTest::m_mutex", 0, &mutex_), 0); }
  // Destroy answers the number of references left, so 0 also shows that the test left none behind.
  void TearDown() override { EXPECT_EQ(VQMutexDestroy(mutex_), 0); }

  VQHANDLE mutex_ = VQ_NO_HANDLE;
  // Joined only after TearDown has dropped the mutex, so a test must have collected the result of
  // its worker calls before it ends.
  WorkerThread other_;
};

TEST_F(CoreMutexTest, CreateGivesAHandleWithOneReference) {
  EXPECT_NE(mutex_, VQ_NO_HANDLE);
  EXPECT_NE(mutex_, nullptr);
  VQHANDLE unnamed = VQ_NO_HANDLE;
  ASSERT_EQ(VQMutexCreate(nullptr, 0, &unnamed), 0);
  EXPECT_NE(unnamed, mutex_);
  EXPECT_EQ(VQMutexAcquire(unnamed), 0);
  EXPECT_EQ(VQMutexRelease(unnamed), 0);
  EXPECT_EQ(VQMutexDestroy(unnamed), 0);
}

TEST_F(CoreMutexTest, HolderMayTakeItAgainAndReleasesOncePerTake) {
  ASSERT_EQ(VQMutexAcquire(mutex_), 0);
  EXPECT_EQ(VQMutexTryAcquire(mutex_), 0);
  // The main thread holds two takes here. One release leaves one, so the worker is refused again;
  // the second leaves none, and the worker gets in.
  EXPECT_EQ(other_.run([&] { return VQMutexTryAcquire(mutex_); }), E_FAIL);

  EXPECT_EQ(VQMutexRelease(mutex_), 0);
  EXPECT_EQ(other_.run([&] { return VQMutexTryAcquire(mutex_); }), E_FAIL);

  EXPECT_EQ(VQMutexRelease(mutex_), 0);
  EXPECT_EQ(other_.run([&] { return VQMutexTryAcquire(mutex_); }), 0);
  EXPECT_EQ(other_.run([&] { return VQMutexRelease(mutex_); }), 0);
}

TEST_F(CoreMutexTest, AcquireWaitsForTheHolder) {
  ASSERT_EQ(VQMutexAcquire(mutex_), 0);
  auto taken = other_.post([&] { return VQMutexAcquire(mutex_); });
  EXPECT_TRUE(vq::core::testing::still_blocked(taken));
  EXPECT_EQ(VQMutexRelease(mutex_), 0);
  ASSERT_TRUE(vq::core::testing::finishes(taken));
  EXPECT_EQ(taken.get(), 0);
  // The worker's call has returned, but its thread still holds the mutex: the main thread is
  // refused, and the worker has to release it.
  EXPECT_EQ(VQMutexTryAcquire(mutex_), E_FAIL);
  EXPECT_EQ(other_.run([&] { return VQMutexRelease(mutex_); }), 0);
}

// A release by a thread that does not hold the mutex would corrupt it; it is refused.
TEST_F(CoreMutexTest, ReleaseByAnotherThreadFailsAndChangesNothing) {
  ASSERT_EQ(VQMutexAcquire(mutex_), 0);
  EXPECT_EQ(other_.run([&] { return VQMutexRelease(mutex_); }), E_FAIL);
  // The refused release left the main thread's single take in place, so the worker cannot get in
  // and the holder's own release still succeeds.
  EXPECT_EQ(other_.run([&] { return VQMutexTryAcquire(mutex_); }), E_FAIL);
  EXPECT_EQ(VQMutexRelease(mutex_), 0);

  EXPECT_EQ(VQMutexRelease(mutex_), E_FAIL);  // nobody holds it now
  EXPECT_EQ(other_.run([&] { return VQMutexTryAcquire(mutex_); }), 0);
  EXPECT_EQ(other_.run([&] { return VQMutexRelease(mutex_); }), 0);
}

TEST_F(CoreMutexTest, DestroyDropsOneReference) {
  static_cast<vq::core::CVQMutex*>(mutex_)->addReference();
  // Two references less one leaves 1, which is the answer.
  EXPECT_EQ(VQMutexDestroy(mutex_), 1);
  // Still alive for the reference that is left (TearDown drops it).
  EXPECT_EQ(VQMutexAcquire(mutex_), 0);
  EXPECT_EQ(VQMutexRelease(mutex_), 0);
}

TEST(CoreMutexFlagsTest, MarkAndSpinFollowTheFlags) {
  struct Case {
    uint32_t flags;
    bool mark;
    ULONG_PTR spin;
  } const cases[] = {
      {0, false, 0},
      {VQ_MUTEX_MARK, true, 0},
      {VQ_MUTEX_SPIN, false, 4000},
      {VQ_MUTEX_MARK | VQ_MUTEX_SPIN, true, 4000},
      {0x1, false, 0},  // other bits change nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    VQHANDLE handle = VQ_NO_HANDLE;
    ASSERT_EQ(VQMutexCreate("flags", c.flags, &handle), 0);
    auto* mutex = static_cast<vq::core::CVQMutex*>(handle);
    EXPECT_EQ(mutex->mark(), c.mark);
    EXPECT_EQ(mutex->native()->SpinCount, c.spin);
    EXPECT_EQ(VQMutexDestroy(handle), 0);
  }
}

TEST(CoreMutexHandleTest, NoObjectHandlesAnswerEHandle) {
  for (VQHANDLE bad : kBadHandles) {
    EXPECT_EQ(VQMutexAcquire(bad), E_HANDLE);
    EXPECT_EQ(VQMutexTryAcquire(bad), E_HANDLE);
    EXPECT_EQ(VQMutexRelease(bad), E_HANDLE);
  }
  // Destroy tells the two apart: null counts as nothing to do, while VQ_NO_HANDLE is refused as in
  // the other calls.
  EXPECT_EQ(VQMutexDestroy(VQ_NO_HANDLE), E_HANDLE);
  EXPECT_EQ(VQMutexDestroy(nullptr), 0);
  EXPECT_EQ(VQMutexCreate("x", 0, nullptr), E_INVALIDARG);
}

TEST(CoreMutexStressTest, ThreadsCountExactlyUnderTheMutex) {
  VQHANDLE mutex = VQ_NO_HANDLE;
  ASSERT_EQ(VQMutexCreate("stress", VQ_MUTEX_SPIN, &mutex), 0);
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  int counter = 0;  // guarded by the core mutex alone
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Even threads block and odd ones poll, so both ways of taking the mutex meet in the same
        // contention.
        if (t % 2 == 0) {
          VQMutexAcquire(mutex);
        } else {
          while (VQMutexTryAcquire(mutex) != 0) std::this_thread::yield();
        }
        VQMutexAcquire(mutex);  // recursion under contention
        ++counter;
        VQMutexRelease(mutex);
        VQMutexRelease(mutex);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The increment is not atomic, so a failure of mutual exclusion could lose updates and leave
  // less than 4 * 2000 = 8000.
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(VQMutexDestroy(mutex), 0);
}

}  // namespace
