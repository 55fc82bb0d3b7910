/*
 * Exercises the lock from its holder and from other threads, running the shared tests once per way
 * of initializing it. The fixture makes a fresh section before each test and deletes it
 * afterwards, so a test must have left it as often as it entered. Single tests at the end cover
 * the spin count, zero-filled storage and null pointers.
 */
#include "platform/win32/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/threads.h"

namespace {

// Both ways of making a section must give the same lock.
struct Init {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  void (*make)(CRITICAL_SECTION*);
};

const Init kInits[] = {
    {"plain", [](CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }},
    {"spin4000", [](CRITICAL_SECTION* cs) { InitializeCriticalSectionAndSpinCount(cs, 4000); }},
};

class CriticalSectionTest : public ::testing::TestWithParam<Init> {
 protected:
  void SetUp() override { GetParam().make(&cs_); }
  void TearDown() override { DeleteCriticalSection(&cs_); }

  // TryEnter from another thread; leaves again when it got in.
  bool other_thread_gets_in() {
    // The probe needs a thread of its own, since the holder would simply enter again. The join
    // comes before `got` is read, so the plain bool is not raced on.
    bool got = false;
    std::thread([&] {
      got = TryEnterCriticalSection(&cs_) != FALSE;
      if (got) LeaveCriticalSection(&cs_);
    }).join();
    return got;
  }

  CRITICAL_SECTION cs_;
};

TEST_P(CriticalSectionTest, RecursiveEntriesNeedAsManyLeaves) {
  SetLastError(0xdeadbeef);
  EnterCriticalSection(&cs_);
  EnterCriticalSection(&cs_);
  EXPECT_TRUE(TryEnterCriticalSection(&cs_));  // the holder gets in again
  EXPECT_EQ(cs_.RecursionCount, 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cs_.OwningThread), GetCurrentThreadId());
  EXPECT_FALSE(other_thread_gets_in());
  LeaveCriticalSection(&cs_);
  LeaveCriticalSection(&cs_);
  // Two of three entries have been left, so the count is 1 and the section is still held.
  EXPECT_FALSE(other_thread_gets_in());
  LeaveCriticalSection(&cs_);
  EXPECT_TRUE(other_thread_gets_in());
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TEST_P(CriticalSectionTest, LeaveByAnotherThreadChangesNothing) {
  EnterCriticalSection(&cs_);
  std::thread([&] { LeaveCriticalSection(&cs_); }).join();
  EXPECT_FALSE(other_thread_gets_in());
  LeaveCriticalSection(&cs_);
  EXPECT_TRUE(other_thread_gets_in());
}

// Many threads with long holds (so spinners give up and sleep) and recursion inside:
// any lost exclusion shows as a torn pair or a lost increment.
TEST_P(CriticalSectionTest, ExcludesUnderContention) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 4000;
  // Both counters are plain on purpose: only the section protects them, so a failure of exclusion
  // can lose an increment.
  long counter = 0;
  long shadow = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        EnterCriticalSection(&cs_);
        if (inside.fetch_add(1) != 0) overlap = true;
        EnterCriticalSection(&cs_);
        ++counter;
        // Yielding between the two increments stretches some holds, 63 per thread (rounds 0, 64,
        // up to 3968), while the pair is uneven.
        if (i % 64 == 0) std::this_thread::yield();
        ++shadow;
        LeaveCriticalSection(&cs_);
        // Must precede the outermost leave; otherwise the next thread could enter, still see 1 and
        // report an overlap that never happened.
        inside.fetch_sub(1);
        LeaveCriticalSection(&cs_);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(shadow, counter);
  // The last leave must bring the word back to 0 from the sleepers state as well as from plain
  // held.
  EXPECT_EQ(cs_.LockCount, 0);
}

TEST_P(CriticalSectionTest, AWaiterGetsInOnceTheHolderLeaves) {
  EnterCriticalSection(&cs_);
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    EnterCriticalSection(&cs_);
    entered = true;
    LeaveCriticalSection(&cs_);
  });
  // Gives the waiter time to use up its spins and sleep. A slow start cannot fail the check below,
  // as `entered` stays false until the leave; a lost wake-up would show as a join that hangs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  LeaveCriticalSection(&cs_);
  waiter.join();
  EXPECT_TRUE(entered);
}

INSTANTIATE_TEST_SUITE_P(Inits, CriticalSectionTest, ::testing::ValuesIn(kInits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CriticalSection, SpinCountIsKeptWithoutTheFlagByte) {
  CRITICAL_SECTION cs;
  SetLastError(0xdeadbeef);
  // The mask drops the top byte: 0x80000FA0 becomes 0xFA0, which is 4000.
  EXPECT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 0x80000FA0));
  EXPECT_EQ(cs.SpinCount, 4000u);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, ZeroFilledIsAFreeLock) {
  CRITICAL_SECTION cs{};
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.OwningThread, nullptr);
}

TEST(CriticalSection, NullIsIgnored) {
  InitializeCriticalSection(nullptr);
  EXPECT_TRUE(InitializeCriticalSectionAndSpinCount(nullptr, 10));
  EnterCriticalSection(nullptr);
  EXPECT_FALSE(TryEnterCriticalSection(nullptr));
  LeaveCriticalSection(nullptr);
  DeleteCriticalSection(nullptr);
}

}  // namespace
