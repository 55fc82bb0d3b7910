// The spin-lock mode chosen at entry, and the checked acquisition in each mode.
#include <gtest/gtest.h>

#include <atomic>

#include "keld/drivers/cache/spin_lock_mode.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/testing/keld_machine_test.h"

namespace keld::testing {
namespace {

struct ModeCase {
  const char* label;
  bool uniprocessor;
  bool debug;
  bool try_lock;
};

const ModeCase kModeCases[] = {{"Multiprocessor", false, false, true},
                               {"DebugUniprocessor", true, true, true},
                               {"Uniprocessor", true, false, false}};

class SpinLockModeTest : public KeldMachineTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile =
        GetParam().uniprocessor ? ksim::MachineProfile::Uniprocessor() : ksim::MachineProfile::Standard();
    profile.debug_build = GetParam().debug;
    return profile;
  }
};

TEST_P(SpinLockModeTest, TheModeFollowsTheKernel) {
  SetTestProfile();
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  EXPECT_EQ(Driver().TryLockMode != 0, GetParam().try_lock);

  KcLockRecord record{};
  ASSERT_TRUE(KcAcquireSpinLockChecked(&record));
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  EXPECT_EQ(record.OldIrql, PASSIVE_LEVEL);
  KfReleaseSpinLock(&record.Lock, record.OldIrql);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_EQ(record.Lock, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, SpinLockModeTest, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.label; });

using TryLockTest = KeldMachineTest;

TEST_F(TryLockTest, ABusyRecordAnswersFalseAtOnce) {
  SetTestProfile();
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  ASSERT_TRUE(Driver().TryLockMode);
  KcLockRecord record{};
  const KIRQL held_irql = KfAcquireSpinLock(&record.Lock);  // another holder, through the kernel
  EXPECT_FALSE(KcAcquireSpinLockChecked(&record));
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);  // still the holder's level, not raised again
  KfReleaseSpinLock(&record.Lock, held_irql);

  // And a lock taken by the try-lock keeps a kernel acquirer out until its release.
  ASSERT_TRUE(KcAcquireSpinLockChecked(&record));
  std::atomic<bool> acquired{false};
  StartThread("acquirer", [&] {
    const KIRQL old_irql = KfAcquireSpinLock(&record.Lock);
    acquired = true;
    KfReleaseSpinLock(&record.Lock, old_irql);
  });
  for (int i = 0; i < 1000; ++i) sched_yield();  // gives the acquirer its chance to go wrong
  EXPECT_FALSE(acquired.load());
  KfReleaseSpinLock(&record.Lock, record.OldIrql);
  JoinThreads();
  EXPECT_TRUE(acquired.load());
}

}  // namespace
}  // namespace keld::testing
