// The IRP pool: its entries, the order of reuse, the extra path and its limit, and
// freeing while entries are out.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "keld/drivers/cache/irp_pool.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/testing/keld_machine_test.h"

namespace keld::testing {
namespace {

// Each test starts with the cache driver loaded, and out_ lists the entries the test still holds,
// so a test may end, or stop at a failed assertion, without giving them back itself.
class IrpPoolTest : public KeldMachineTest {
 protected:
  void SetUp() override {
    KeldMachineTest::SetUp();
    SetTestProfile();
    ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
    AllocateAsCache();
  }
  void TearDown() override {
    // Entries go back while the machine still stands, because freeing a pool waits as long as one
    // of its entries is out.
    for (KeldIoRequest* entry : out_) KcPutIrp(IrpPool(), entry);
    out_.clear();
    KeldMachineTest::TearDown();
  }
  KeldIoRequest* Take(BOOLEAN extra = FALSE, ULONG pages = 1, ULONG key_high = 0) {
    KeldIoRequest* entry = KcGetIrp(IrpPool(), 0, key_high, 0, extra, pages);
    // A refused take is not recorded, so the last element of out_ is always an entry really held.
    if (entry) out_.push_back(entry);
    return entry;
  }
  void Give(KeldIoRequest* entry) {
    // The entry leaves out_ before it goes back, otherwise TearDown would put it a second time.
    std::erase(out_, entry);
    KcPutIrp(IrpPool(), entry);
  }
  std::vector<KeldIoRequest*> out_;
};

TEST_F(IrpPoolTest, ThePoolHoldsReadyEntriesOfOnePage) {
  const std::vector<KeldIoRequest*> entries = FreeIrps(IrpPool());
  ASSERT_EQ(entries.size(), KC_POOLED_IRPS);
  EXPECT_EQ(IrpPool()->PooledCount, KC_POOLED_IRPS);
  for (KeldIoRequest* entry : {entries.front(), entries.back()}) {
    EXPECT_TRUE(entry->Pooled);
    EXPECT_EQ(entry->Irp->StackCount, 8);
    EXPECT_EQ(entry->ByteCount, PAGE_SIZE);
    EXPECT_EQ(MmGetMdlByteCount(entry->Mdl), PAGE_SIZE);
    EXPECT_EQ(MmGetMdlVirtualAddress(entry->Mdl), entry->Buffer);
  }
}

TEST_F(IrpPoolTest, AGivenBackEntryComesAfterEveryEarlierFreeOne) {
  KeldIoRequest* first = Take();
  ASSERT_NE(first, nullptr);
  // The mark must have gone by the next take: a new holder finds 0, not the last holder's word.
  first->CallerWord = 42;
  Give(first);
  EXPECT_EQ(FreeIrps(IrpPool()).back(), first);
  // These takes use up the other KC_POOLED_IRPS - 1 entries, and none may be the one given back;
  // only the take after them may return it.
  for (ULONG i = 0; i + 1 < KC_POOLED_IRPS; ++i) ASSERT_NE(Take(), first) << "take " << i;
  KeldIoRequest* last = Take();
  EXPECT_EQ(last, first);
  EXPECT_EQ(last->CallerWord, 0u);
}

TEST_F(IrpPoolTest, AnEmptyPoolGivesExtraEntriesOnlyWithPermissionAndUpToThirtyTwo) {
  for (ULONG i = 0; i < KC_POOLED_IRPS; ++i) ASSERT_NE(Take(), nullptr);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_POOLED_TAKES), KC_POOLED_IRPS);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_EMPTY_TAKES), 0u);

  EXPECT_EQ(Take(FALSE), nullptr);
  // The pooled count rises for the refused take too, so it counts attempts on the pool, not
  // entries handed out.
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_POOLED_TAKES), KC_POOLED_IRPS + 1);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_EMPTY_TAKES), 1u);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_EXTRA_REQUESTS), 0u);

  for (ULONG i = 0; i < KC_MAX_EXTRA_IRPS; ++i) {
    KeldIoRequest* extra = Take(TRUE);
    ASSERT_NE(extra, nullptr) << "extra " << i;
    EXPECT_FALSE(extra->Pooled);
    EXPECT_EQ(extra->ByteCount, PAGE_SIZE);
  }
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_EXTRA_REQUESTS), KC_MAX_EXTRA_IRPS);
  EXPECT_EQ(Take(TRUE), nullptr);
  // The refused request is counted as well, hence one more than the limit.
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_EXTRA_REQUESTS), KC_MAX_EXTRA_IRPS + 1);

  // An extra one given back makes room for another.
  KeldIoRequest* extra = out_.back();
  ASSERT_FALSE(extra->Pooled);
  Give(extra);
  EXPECT_NE(Take(TRUE), nullptr);
}

TEST_F(IrpPoolTest, ATakeOfTwoPagesSkipsThePool) {
  // The pool is full here, yet a two-page take without permission fails, and neither pool counter
  // moves for it.
  EXPECT_EQ(Take(FALSE, 2), nullptr);
  KeldIoRequest* entry = Take(TRUE, 2);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->Pooled);
  EXPECT_EQ(entry->ByteCount, 2 * PAGE_SIZE);
  EXPECT_EQ(MmGetMdlByteCount(entry->Mdl), 2 * PAGE_SIZE);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_POOLED_TAKES), 0u);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_EMPTY_TAKES), 0u);
}

TEST_F(IrpPoolTest, ADeepStackBelowTheDiskGetsAnExtraEntryWithOneMoreLocation) {
  DEVICE_OBJECT lower{};
  lower.StackSize = 9;
  KeldDiskExtension disk{};
  disk.DiskNumber = 5;
  disk.LowerDevice = &lower;
  KcDriver.DiskTable[5] = &disk;
  // The disk number sits in the top twelve bits of the 64-bit key, so in the high half it starts
  // at bit 20: 5 << 20 is 0x00500000.
  const ULONG key_high = 5u << 20;
  EXPECT_EQ(Take(FALSE, 1, key_high), nullptr);
  KeldIoRequest* entry = Take(TRUE, 1, key_high);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->Pooled);
  // Nine locations for the lower device plus one make 10, more than the 8 of a pooled entry.
  EXPECT_EQ(entry->Irp->StackCount, 10);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_POOLED_TAKES), 0u);
  // A shallow stack takes a pooled entry.
  lower.StackSize = 8;
  KeldIoRequest* pooled = Take(FALSE, 1, key_high);
  ASSERT_NE(pooled, nullptr);
  EXPECT_TRUE(pooled->Pooled);
  // The disk and its lower device are locals, so the table must drop the pointer before they go
  // out of scope.
  KcDriver.DiskTable[5] = nullptr;
}

TEST_F(IrpPoolTest, TheInUseCountsFollowTakesAndGives) {
  KeldIoRequest* a = Take();
  KeldIoRequest* b = Take();
  Take();
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_POOLED_IN_USE), 3u);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_PEAK_POOLED_IN_USE), 3u);
  Give(a);
  Give(b);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_POOLED_IN_USE), 1u);
  // The peak stays at 3 after two entries go back; only the current count falls to 1.
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_PEAK_POOLED_IN_USE), 3u);
}

TEST_F(IrpPoolTest, FreeingWaitsInStepsOfAHundredMillisecondsForEntriesOut) {
  // The test frees this pool itself, so it makes its own and calls KcGetIrp directly; Take would
  // record the entry, and TearDown would then put it into the driver's pool.
  KcIrpPool* pool = KcCreateIrpPool();
  ASSERT_NE(pool, nullptr);
  KeldIoRequest* entry = KcGetIrp(pool, 0, 0, 0, FALSE, 1);
  ASSERT_NE(entry, nullptr);
  const ksim::Duration start = machine().Now();
  std::atomic<int64_t> freed_at{-1};
  StartThread("freer", [&] {
    ksim::PoolOwnerScope owner("KeldCache");
    KcFreeIrpPool(pool);
    freed_at = (machine().Now() - start).count();
  });
  // 250 ms lies between the checks at 200 and 300 ms, so a wait that ended at the give would show
  // 250, and one that polls shows 300.
  machine().AdvanceBy(std::chrono::milliseconds(250));
  EXPECT_EQ(freed_at.load(), -1) << "the pool was freed with an entry out";
  KcPutIrp(pool, entry);
  JoinThreads();
  // Given back at 250 ms, found at the next step.
  EXPECT_EQ(freed_at.load(), ksim::Duration(std::chrono::milliseconds(300)).count());
}

TEST(BlockKeyTest, TheTopTwelveBitsNameTheDisk) {
  struct Row {
    ULONG64 key;
    ULONG64 offset;
    ULONG disk;
  };
  // In the second row the top bits 0x005 give disk 5 and the other 52 bits give 0x1000. The last
  // two rows fill one part and leave the other zero, to show that neither leaks into the other.
  const Row rows[] = {{0, 0, 0},
                      {0x0050000000001000ull, 0x1000, 5},
                      {0xFFF0000000000000ull, 0, 4095},
                      {0x000FFFFFFFFFF000ull, 0x000FFFFFFFFFF000ull, 0}};
  for (const Row& row : rows) {
    // No row expects 99, so a call that leaves the disk unwritten fails.
    ULONG disk = 99;
    EXPECT_EQ(KcSplitBlockKey(row.key, &disk), row.offset) << std::hex << row.key;
    EXPECT_EQ(disk, row.disk) << std::hex << row.key;
  }
}

}  // namespace
}  // namespace keld::testing
