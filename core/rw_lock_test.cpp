#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "core/testing/worker_thread.h"
#include "core/vq_sync.h"

namespace {

using vq::core::testing::finishes;
using vq::core::testing::still_blocked;
using vq::core::testing::WorkerThread;

class CoreRWLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VQRWLockCreate("CoreRWLockTest", 0, &lock_), 0); }
  void TearDown() override { EXPECT_EQ(VQRWLockDestroy(lock_), 0); }

  VQRESULT on(WorkerThread& thread, VQRESULT (*call)(VQHANDLE)) {
    return thread.run([&] { return call(lock_); });
  }
  std::future<VQRESULT> post(WorkerThread& thread, VQRESULT (*call)(VQHANDLE)) {
    return thread.post([this, call] { return call(lock_); });
  }

  // Waits until a writer has taken the lock mutex: a probe thread without reads can
  // then no longer try-read (and a failed try can only come from the writer's hold).
  void wait_for_pending_writer(WorkerThread& probe) {
    for (int i = 0; i < 30000; ++i) {
      if (on(probe, VQRWLockTryAcquireRead) != 0) return;
      ASSERT_EQ(on(probe, VQRWLockReleaseRead), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the writer never came";
  }

  VQHANDLE lock_ = VQ_NO_HANDLE;
  WorkerThread a_, b_, c_;
};

TEST_F(CoreRWLockTest, ReadersShareAndWritersExclude) {
  ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireRead), 0);
  EXPECT_EQ(on(c_, VQRWLockTryAcquireWrite), E_FAIL);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireWrite), E_FAIL);  // not the only reader
  EXPECT_EQ(on(b_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);

  ASSERT_EQ(on(b_, VQRWLockTryAcquireWrite), 0);
  EXPECT_EQ(on(a_, VQRWLockTryAcquireRead), E_FAIL);
  EXPECT_EQ(on(a_, VQRWLockTryAcquireWrite), E_FAIL);
  auto reading = post(a_, VQRWLockAcquireRead);
  EXPECT_TRUE(still_blocked(reading));
  EXPECT_EQ(on(b_, VQRWLockReleaseWrite), 0);
  ASSERT_TRUE(finishes(reading));
  EXPECT_EQ(reading.get(), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(c_, VQRWLockTryAcquireWrite), 0);
  EXPECT_EQ(on(c_, VQRWLockReleaseWrite), 0);
}

TEST_F(CoreRWLockTest, HoldsAreRecursive) {
  ASSERT_EQ(on(a_, VQRWLockAcquireWrite), 0);
  ASSERT_EQ(on(a_, VQRWLockAcquireWrite), 0);
  ASSERT_EQ(on(a_, VQRWLockTryAcquireWrite), 0);
  ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);  // the writer may read
  ASSERT_EQ(on(a_, VQRWLockTryAcquireRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), E_FAIL);
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), 0);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireRead), E_FAIL);  // one write hold left
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), E_FAIL);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireRead), 0);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireRead), 0);
  EXPECT_EQ(on(b_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(b_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(b_, VQRWLockReleaseRead), E_FAIL);
}

// A thread that reads takes another read while a writer waits; a thread without a
// read waits until the writer is done.
TEST_F(CoreRWLockTest, ReaderReentersWhileAWriterWaits) {
  ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);
  auto writing = post(b_, VQRWLockAcquireWrite);
  wait_for_pending_writer(c_);
  EXPECT_TRUE(still_blocked(writing));

  auto again = post(a_, VQRWLockAcquireRead);
  ASSERT_TRUE(finishes(again));
  EXPECT_EQ(again.get(), 0);
  auto newcomer = post(c_, VQRWLockAcquireRead);
  EXPECT_TRUE(still_blocked(newcomer));

  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  EXPECT_TRUE(still_blocked(writing));  // a read is still held
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  ASSERT_TRUE(finishes(writing));
  EXPECT_EQ(writing.get(), 0);
  EXPECT_TRUE(still_blocked(newcomer));

  EXPECT_EQ(on(b_, VQRWLockReleaseWrite), 0);
  ASSERT_TRUE(finishes(newcomer));
  EXPECT_EQ(newcomer.get(), 0);
  EXPECT_EQ(on(c_, VQRWLockReleaseRead), 0);
}

// The only reader passes to writing without waiting and holds its reads afterwards.
TEST_F(CoreRWLockTest, OnlyReaderUpgradesAndKeepsItsReads) {
  ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);
  ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);
  ASSERT_EQ(on(a_, VQRWLockTryAcquireWrite), 0);
  auto blocking = post(a_, VQRWLockAcquireWrite);
  ASSERT_TRUE(finishes(blocking));
  EXPECT_EQ(blocking.get(), 0);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireRead), E_FAIL);
  EXPECT_EQ(on(a_, VQRWLockAcquireRead), 0);  // three reads now
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), 0);

  EXPECT_EQ(on(b_, VQRWLockTryAcquireWrite), E_FAIL);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireRead), 0);
  EXPECT_EQ(on(b_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireWrite), E_FAIL);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), E_FAIL);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireWrite), 0);
  EXPECT_EQ(on(b_, VQRWLockReleaseWrite), 0);
}

// Reads first taken while writing are real reads once the write hold ends.
TEST_F(CoreRWLockTest, ReadsTakenWhileWritingOutliveTheWrite) {
  ASSERT_EQ(on(a_, VQRWLockAcquireWrite), 0);
  ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), 0);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireWrite), E_FAIL);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireRead), 0);
  EXPECT_EQ(on(b_, VQRWLockReleaseRead), 0);
  auto writing = post(b_, VQRWLockAcquireWrite);
  EXPECT_TRUE(still_blocked(writing));
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  ASSERT_TRUE(finishes(writing));
  EXPECT_EQ(writing.get(), 0);
  EXPECT_EQ(on(b_, VQRWLockReleaseWrite), 0);
}

TEST_F(CoreRWLockTest, ReleasesOutsideTheirModeFailAndChangeNothing) {
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), E_FAIL);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), E_FAIL);

  ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), E_FAIL);
  EXPECT_EQ(on(b_, VQRWLockReleaseRead), E_FAIL);  // b holds no read
  EXPECT_EQ(on(c_, VQRWLockTryAcquireWrite), E_FAIL);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), E_FAIL);

  ASSERT_EQ(on(a_, VQRWLockAcquireWrite), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), E_FAIL);  // no read kept aside
  EXPECT_EQ(on(c_, VQRWLockTryAcquireRead), E_FAIL);
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), 0);
  EXPECT_EQ(on(c_, VQRWLockTryAcquireWrite), 0);
  EXPECT_EQ(on(c_, VQRWLockReleaseWrite), 0);
}

// The writer's thread is recorded: nobody else can end its write hold or take away
// the reads it keeps aside.
TEST_F(CoreRWLockTest, OtherThreadsCannotReleaseTheWritersHolds) {
  ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);
  ASSERT_EQ(on(a_, VQRWLockAcquireWrite), 0);
  EXPECT_EQ(on(b_, VQRWLockReleaseWrite), E_FAIL);
  EXPECT_EQ(on(b_, VQRWLockReleaseRead), E_FAIL);
  EXPECT_EQ(on(c_, VQRWLockTryAcquireRead), E_FAIL);
  EXPECT_EQ(on(c_, VQRWLockTryAcquireWrite), E_FAIL);

  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), 0);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireWrite), E_FAIL);  // a's read is back
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), E_FAIL);
  EXPECT_EQ(on(b_, VQRWLockTryAcquireWrite), 0);
  EXPECT_EQ(on(b_, VQRWLockReleaseWrite), 0);
}

// A reader that had to wait to write gets the gate opened for it; once it is back to
// reading, its reads must keep the next writer out.
TEST_F(CoreRWLockTest, UpgradeThatWaitedStillKeepsTheNextWriterOut) {
  ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);
  ASSERT_EQ(on(b_, VQRWLockAcquireRead), 0);
  auto upgrading = post(a_, VQRWLockAcquireWrite);
  EXPECT_TRUE(still_blocked(upgrading));
  EXPECT_EQ(on(b_, VQRWLockReleaseRead), 0);
  ASSERT_TRUE(finishes(upgrading));
  EXPECT_EQ(upgrading.get(), 0);
  EXPECT_EQ(on(a_, VQRWLockReleaseWrite), 0);

  EXPECT_EQ(on(c_, VQRWLockTryAcquireWrite), E_FAIL);
  auto writing = post(c_, VQRWLockAcquireWrite);
  EXPECT_TRUE(still_blocked(writing));
  EXPECT_EQ(on(a_, VQRWLockReleaseRead), 0);
  ASSERT_TRUE(finishes(writing));
  EXPECT_EQ(writing.get(), 0);
  EXPECT_EQ(on(c_, VQRWLockReleaseWrite), 0);
}

// A try-write that gives up while the other reader leaves must not leave the gate
// open under its own read.
TEST_F(CoreRWLockTest, FailedTryWriteRacingAReleaseKeepsTheNextWriterOut) {
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(on(a_, VQRWLockAcquireRead), 0);
    ASSERT_EQ(on(b_, VQRWLockAcquireRead), 0);
    auto tried = post(a_, VQRWLockTryAcquireWrite);
    auto released = post(b_, VQRWLockReleaseRead);
    ASSERT_EQ(released.get(), 0);
    if (tried.get() == 0) {
      ASSERT_EQ(on(a_, VQRWLockReleaseWrite), 0);
    }
    // a still reads.
    VQRESULT intruder = on(c_, VQRWLockTryAcquireWrite);
    EXPECT_EQ(intruder, E_FAIL);
    if (intruder == 0) {
      ASSERT_EQ(on(c_, VQRWLockReleaseWrite), 0);
    }
    ASSERT_EQ(on(a_, VQRWLockReleaseRead), 0);
  }
}

TEST(CoreRWLockHandleTest, NoObjectHandlesAnswerEHandle) {
  for (VQHANDLE bad : {static_cast<VQHANDLE>(nullptr), VQ_NO_HANDLE}) {
    EXPECT_EQ(VQRWLockAcquireRead(bad), E_HANDLE);
    EXPECT_EQ(VQRWLockAcquireWrite(bad), E_HANDLE);
    EXPECT_EQ(VQRWLockTryAcquireRead(bad), E_HANDLE);
    EXPECT_EQ(VQRWLockTryAcquireWrite(bad), E_HANDLE);
    EXPECT_EQ(VQRWLockReleaseRead(bad), E_HANDLE);
    EXPECT_EQ(VQRWLockReleaseWrite(bad), E_HANDLE);
  }
  EXPECT_EQ(VQRWLockDestroy(VQ_NO_HANDLE), E_HANDLE);
  EXPECT_EQ(VQRWLockDestroy(nullptr), 0);
  EXPECT_EQ(VQRWLockCreate("x", 0, nullptr), E_INVALIDARG);

  VQHANDLE unnamed = nullptr;
  ASSERT_EQ(VQRWLockCreate(nullptr, 0, &unnamed), 0);
  EXPECT_NE(unnamed, VQ_NO_HANDLE);
  EXPECT_EQ(VQRWLockDestroy(unnamed), 0);
}

// Threads read, write, nest and upgrade at random; readers and writers never overlap
// (the plain `data` would also show ThreadSanitizer a race if they did).
TEST(CoreRWLockStressTest, ReadersAndWritersNeverOverlap) {
  VQHANDLE lock = VQ_NO_HANDLE;
  ASSERT_EQ(VQRWLockCreate("stress", 0, &lock), 0);
  constexpr int kThreads = 4;
  constexpr int kRounds = 400;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> overlaps{0};
  int data = 0;  // written only under a write hold

  auto write_section = [&](int readers_allowed) {
    if (writers.fetch_add(1) != 0 || readers.load() > readers_allowed) overlaps.fetch_add(1);
    ++data;
    writers.fetch_sub(1);
  };
  auto read_section = [&] {
    if (writers.load() != 0) overlaps.fetch_add(1);
    volatile int seen = data;
    (void)seen;
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand random(t + 1);
      for (int i = 0; i < kRounds; ++i) {
        switch (random() % 5) {
          case 0:  // read, nested
            ASSERT_EQ(VQRWLockAcquireRead(lock), 0);
            readers.fetch_add(1);
            ASSERT_EQ(VQRWLockAcquireRead(lock), 0);
            read_section();
            ASSERT_EQ(VQRWLockReleaseRead(lock), 0);
            readers.fetch_sub(1);
            ASSERT_EQ(VQRWLockReleaseRead(lock), 0);
            break;
          case 1:  // try-read
            if (VQRWLockTryAcquireRead(lock) == 0) {
              readers.fetch_add(1);
              read_section();
              readers.fetch_sub(1);
              ASSERT_EQ(VQRWLockReleaseRead(lock), 0);
            }
            break;
          case 2:  // write with a read inside
            ASSERT_EQ(VQRWLockAcquireWrite(lock), 0);
            write_section(0);
            ASSERT_EQ(VQRWLockAcquireRead(lock), 0);
            ASSERT_EQ(VQRWLockReleaseRead(lock), 0);
            ASSERT_EQ(VQRWLockReleaseWrite(lock), 0);
            break;
          case 3:  // try-write
            if (VQRWLockTryAcquireWrite(lock) == 0) {
              write_section(0);
              ASSERT_EQ(VQRWLockReleaseWrite(lock), 0);
            }
            break;
          case 4:  // read, then try to upgrade (a blocking upgrade could deadlock two readers)
            ASSERT_EQ(VQRWLockAcquireRead(lock), 0);
            readers.fetch_add(1);
            if (VQRWLockTryAcquireWrite(lock) == 0) {
              write_section(1);
              ASSERT_EQ(VQRWLockReleaseWrite(lock), 0);
            }
            readers.fetch_sub(1);
            ASSERT_EQ(VQRWLockReleaseRead(lock), 0);
            break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  // Everything was given back: a fresh thread writes at once.
  std::thread([&] {
    EXPECT_EQ(VQRWLockTryAcquireWrite(lock), 0);
    EXPECT_EQ(VQRWLockReleaseWrite(lock), 0);
  }).join();
  EXPECT_EQ(VQRWLockDestroy(lock), 0);
}

}  // namespace
