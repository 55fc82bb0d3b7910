/*
 * Checks spin locks by the value of the lock word and by the IRQL before, during and after a hold.
 * The default machine shows the word at work, including its use by a caller's own test-and-set;
 * the single-processor machine shows that the word is left alone and that the verifier's list
 * catches a wrong release. A counting test then runs the same contention under both processor
 * counts.
 */
#include "platform/ksim/spin_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::testing::MachineTest;

// InterlockedBitTestAndSet64 wants a LONG64 pointer, so the lock is viewed as one in place.
LONG64* AsWord(PKSPIN_LOCK lock) { return reinterpret_cast<LONG64*>(lock); }

TEST_F(MachineTest, HeldLockHasBitZeroSetSoAnotherTestAndSetFails) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  const KIRQL old_irql = KfAcquireSpinLock(&lock);
  EXPECT_EQ(old_irql, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  EXPECT_EQ(lock & 1, 1u);
  // The holder may not wait at DISPATCH_LEVEL: it watches for the answer instead.
  std::atomic<int> was_set{-1};
  // -1 stands for no answer yet. The trier stores the old value of bit 0, so TRUE means that the
  // lock was already held.
  StartThread("trier", [&] { was_set = InterlockedBitTestAndSet64(AsWord(&lock), 0); });
  while (was_set.load() < 0) std::this_thread::yield();
  EXPECT_EQ(was_set.load(), TRUE);
  KfReleaseSpinLock(&lock, old_irql);
  // The trier only set a bit that was set already, so one release still brings the word to zero.
  EXPECT_EQ(lock, 0u);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// The try-lock of a driver that found the word non-zero: raise, then take bit 0 itself.
TEST_F(MachineTest, LockTakenByRaisingAndTestAndSetIsReleasedByKfRelease) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KIRQL old_irql;
  KeRaiseIrql(DISPATCH_LEVEL, &old_irql);
  // FALSE is the old bit: it was clear, and this thread now holds the lock without
  // KfAcquireSpinLock. The release goes by the bit, so it must accept this holder too.
  ASSERT_FALSE(InterlockedBitTestAndSet64(AsWord(&lock), 0));
  KfReleaseSpinLock(&lock, old_irql);
  EXPECT_EQ(lock, 0u);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  // Taken again by the kernel's own acquire, as a free lock.
  old_irql = KfAcquireSpinLock(&lock);
  KfReleaseSpinLock(&lock, old_irql);
}

TEST_F(MachineTest, NestedLocksRestoreTheFirstLevel) {
  KSPIN_LOCK outer, inner;
  KeInitializeSpinLock(&outer);
  KeInitializeSpinLock(&inner);
  const KIRQL first = KfAcquireSpinLock(&outer);
  const KIRQL second = KfAcquireSpinLock(&inner);
  // The inner acquire finds the thread already raised and returns DISPATCH_LEVEL, so the inner
  // release lowers nothing. `first`, which is PASSIVE_LEVEL, ends the raise.
  EXPECT_EQ(second, DISPATCH_LEVEL);
  KfReleaseSpinLock(&inner, second);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KfReleaseSpinLock(&outer, first);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

class UniprocessorTest : public MachineTest {
 protected:
  ksim::MachineProfile Profile() const override { return ksim::MachineProfile::Uniprocessor(); }
};

TEST_F(UniprocessorTest, AcquiringOnlyRaisesAndTheWordStaysZero) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  const KIRQL old_irql = KfAcquireSpinLock(&lock);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  EXPECT_EQ(lock, 0u);
  KfReleaseSpinLock(&lock, old_irql);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(UniprocessorTest, ReleasingAnUnheldLockRecordsOneViolation) {
  KSPIN_LOCK held, unheld;
  KeInitializeSpinLock(&held);
  KeInitializeSpinLock(&unheld);
  const KIRQL old_irql = KfAcquireSpinLock(&held);
  // `unheld` is not in the thread's list, so the release records a violation and returns before
  // lowering, although old_irql would have been a valid level.
  KfReleaseSpinLock(&unheld, old_irql);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);  // nothing changed
  EXPECT_EQ(TakeViolations().size(), 1u);
  KfReleaseSpinLock(&held, old_irql);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// Four threads counting under one lock: on four processors the word excludes them, on
// one processor the single processor does.
class CountingTest : public MachineTest, public ::testing::WithParamInterface<int> {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    profile.processors = GetParam();
    return profile;
  }
};

TEST_P(CountingTest, FourThreadsAddingUnderOneLockCountEveryAdd) {
  constexpr int kAdds = 100'000;
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  long counter = 0;  // plain: only the lock orders it
  for (int t = 0; t < 4; ++t) {
    // The threads capture `lock` and `counter` by reference, so JoinThreads must come before the
    // final read and before this frame ends.
    StartThread("adder", [&] {
      for (int i = 0; i < kAdds; ++i) {
        const KIRQL old_irql = KfAcquireSpinLock(&lock);
        ++counter;
        KfReleaseSpinLock(&lock, old_irql);
      }
    });
  }
  JoinThreads();
  // An increment lost to a race would leave the sum short of 400000.
  EXPECT_EQ(counter, 4 * kAdds);
}

INSTANTIATE_TEST_SUITE_P(Processors, CountingTest, ::testing::Values(4, 1),
                         [](const auto& info) { return std::to_string(info.param) + "Processors"; });

}  // namespace
