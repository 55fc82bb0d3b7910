// Takes and gives of the IRP pool from many threads at once.
#include <gtest/gtest.h>

#include <vector>

#include "keld/drivers/cache/irp_pool.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/testing/keld_machine_test.h"

namespace keld::testing {
namespace {

using IrpPoolThreadsTest = KeldMachineTest;

TEST_F(IrpPoolThreadsTest, EightThreadsTakeAndGiveWithoutLosingAnEntry) {
  SetTestProfile();
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  constexpr int kHeld = 40;  // 8 × 40 = 320 held at once at most: the pool never runs out
  for (int t = 0; t < kThreads; ++t) {
    StartThread("taker " + std::to_string(t), [t] {
      ksim::PoolOwnerScope owner("KeldCache");
      std::vector<KeldIoRequest*> held;
      for (int round = 0; round < kRounds; ++round) {
        // Some takes ask for two pages: those are extra entries.
        const ULONG pages = (round + t) % 17 == 0 ? 2 : 1;
        KeldIoRequest* entry = KcGetIrp(IrpPool(), 0, 0, 0, TRUE, pages);
        if (entry) {
          entry->CallerWord = static_cast<ULONG_PTR>(t);
          held.push_back(entry);
        }
        if (held.size() == kHeld || round + 1 == kRounds) {
          for (KeldIoRequest* given : held) {
            EXPECT_EQ(given->CallerWord, static_cast<ULONG_PTR>(t)) << "an entry was handed out twice";
            KcPutIrp(IrpPool(), given);
          }
          held.clear();
        }
      }
    });
  }
  JoinThreads();
  EXPECT_EQ(FreeIrps(IrpPool()).size(), KC_POOLED_IRPS);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_POOLED_IN_USE), 0u);
  EXPECT_EQ(IrpPool()->ExtraAlive, 0);
  EXPECT_LE(StatisticsWord(KELD_STATISTICS_PEAK_POOLED_IN_USE), static_cast<ULONG>(kThreads * kHeld));
  EXPECT_GT(StatisticsWord(KELD_STATISTICS_EXTRA_REQUESTS), 0u);
}

}  // namespace
}  // namespace keld::testing
