// The block cache: its sizing and the table's shrinking, placing pages in bins, the
// choice of an entry for a new page, every state change with its bookkeeping, and
// storing a page by policy.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "keld/drivers/cache/testing/page_corpus.h"
#include "keld/drivers/cache/testing/store_fixture.h"
#include "platform/ksim/core/pool_fault_plan.h"

namespace keld::testing {
namespace {

using ksim::PoolFaultPlan;
using ksim::PoolTag;

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kGiB = 1ull << 30;

// The five words are, in order, the bins, the entries per pass (bins / 32), the locks (bins / 2),
// the bins per lock, and the report value (bins / 48 + 1536). For 1024 bins that gives 32, 512, 2
// and 21 + 1536 = 1557.
struct SizingCase {
  const char* label;
  bool test_profile;
  std::vector<ksim::MemoryRange> ram;  // empty: the standard machine's
  std::array<ULONG, 5> words;          // offsets 116, 120, 124, 128, 132
};

class SizingTest : public KeldMachineTest, public ::testing::WithParamInterface<SizingCase> {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    if (!GetParam().ram.empty()) profile.ram = GetParam().ram;
    return profile;
  }
};

TEST_P(SizingTest, TheCacheWritesItsGeometry) {
  if (GetParam().test_profile) SetTestProfile();
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  const std::array<size_t, 5> offsets = {116, 120, 124, 128, 132};
  for (size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(SettingsWord(offsets[i]), GetParam().words[i]) << "settings word " << offsets[i];
  }
  // Index 1 of the state counters is PageFree. After a load all entries are free, eight to a bin.
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_ENTRIES_BY_STATE + 4), GetParam().words[0] * 8);
  EXPECT_EQ(Driver().Cache->MaskWords, (GetParam().words[0] + 32) / 32);
  EXPECT_EQ(Driver().Cache->FlushInterval, 200u);
  EXPECT_EQ(Driver().Cache->FlushRate, 1024u);
  EXPECT_TRUE(Driver().Cache->FilterReleased);
  EXPECT_TRUE(Driver().Cache->CachingEnabled) << "the background start enables it";
  machine().RunUntilIdle();
  EXPECT_TRUE(CacheInvariantFaults().empty()) << ::testing::PrintToString(CacheInvariantFaults());
}

// The divisions drop their remainders: 314560 bins give 9830 entries per pass, and 6553 + 1536 =
// 8089 for the report. The last case splits its memory into two ranges of 3072 MB, so sizing has
// to add them up.
INSTANTIATE_TEST_SUITE_P(
    Machines, SizingTest,
    ::testing::Values(SizingCase{"EmptyKeyOn3000Mb", false, {}, {153600, 4800, 76800, 2, 4736}},
                      SizingCase{"TestProfile", true, {}, {1024, 32, 512, 2, 1557}},
                      SizingCase{"EmptyKeyOn6144Mb", false, {{kMiB, 3072 * kMiB}, {4 * kGiB, 3 * kGiB}},
                                 {314560, 9830, 157280, 2, 8089}}),
    [](const ::testing::TestParamInfo<SizingCase>& info) { return info.param.label; });

using ShrinkTest = KeldMachineTest;

constexpr ULONG kTestProfileTable = 1024 * sizeof(KeldCacheBin);

// The limit is the size of 512 bins. The tries need 1024, 768, 576 and 432 bins, so the fourth is
// the first that fits. Its 1728 pages at 8 blocks each fill 27 chunks of 512 blocks.
TEST_F(ShrinkTest, ARefusedTableShrinksTheCacheByQuarters) {
  SetTestProfile();
  machine().AddPoolFaultPlan(PoolFaultPlan::Above(kTestProfileTable / 2, PoolTag("kdTH")));
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  machine().ClearPoolFaultPlans();
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_MAX_CACHE_PAGES), 1728u);  // 4096, 3072, 2304, 1728
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_HASH_ENTRIES), 432u);
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_CHUNK_COUNT), 27u);
  // A shrink that ends in a table logs no allocation failure; the start event is the only record.
  EXPECT_EQ(Records(TakeEvents()), (std::vector<EventRecord>{{KELD_EVENT_STARTED, {u" "}}}));
  machine().RunUntilIdle();
  EXPECT_TRUE(CacheInvariantFaults().empty()) << ::testing::PrintToString(CacheInvariantFaults());
}

// The sizes run from 4096 down to 546 pages, where 546 / 8 = 68, times the ratio of 2, gives 136
// bins. The next step, 408, is under a tenth of 4096. The event carries the size of the last try,
// not of the first.
TEST_F(ShrinkTest, ATableRefusedDownToATenthFailsTheLoad) {
  SetTestProfile();
  machine().AddPoolFaultPlan(PoolFaultPlan::AllOfTag(PoolTag("kdTH")));
  EXPECT_EQ(LoadCache(), STATUS_INSUFFICIENT_RESOURCES);
  machine().ClearPoolFaultPlans();
  // The last size tried: 546 pages, 136 bins.
  const std::string digits = std::to_string(136 * sizeof(KeldCacheBin));
  const std::u16string size(digits.begin(), digits.end());
  EXPECT_EQ(Records(TakeEvents()),
            (std::vector<EventRecord>{{KELD_EVENT_ALLOCATION_FAILED, {size, u"cache->HashTable"}}}));
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
  EXPECT_FALSE(ReadKeld(u"CacheIsRunning").has_value());
}

// A table that was allocated but could not be locked counts as a refusal too. The cache is built a
// second time on the settings of the first load, so it starts from 4096 pages again; one failed
// probe costs one step, to 3072 pages, 768 bins and 48 chunks.
TEST_F(ShrinkTest, AFailedPageProbeTakesTheSameStep) {
  SetTestProfile();
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  WarmChunkPool(1);
  KcDisableChunkPoolResize(KcDriver.ChunkPool);
  machine().RunUntilIdle();
  AllocateAsCache();
  KcFreeCache(KcDriver.Cache);
  // KcCreateCache adds its free entries to this counter, so the first cache's count has to go or
  // the invariants would see both.
  KcStatistics.EntriesByState[PageFree] = 0;
  machine().FailPageProbes(STATUS_ACCESS_VIOLATION);
  KcDriver.Cache = KcCreateCache();
  ASSERT_NE(KcDriver.Cache, nullptr);
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_MAX_CACHE_PAGES), 3072u);
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_HASH_ENTRIES), 768u);
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_CHUNK_COUNT), 48u);
  EXPECT_TRUE(CacheInvariantFaults().empty());
}

// --- Entries ---

class CacheTest : public StoreTest {
 protected:
  // Offsets of pages that share bin b: (k × 1024 + b) pages, for k below 8.
  static ULONG OffsetInBin(ULONG bin, ULONG k) { return (k * 1024 + bin) * 4096; }

  // With k below 8 the page number stays below 8192, so the shifted terms in KcBinOf are zero and
  // the bin is exactly the one asked for. A different high word makes a new key in the same bin,
  // which lets a test go past eight pages.
  KeldCachePage* Claim(ULONG bin, ULONG k, ULONG high = 0, USHORT disk = 1, PIRP request = nullptr) {
    KcLockBin(Cache(), bin);
    KeldCachePage* page = KcClaimPage(Cache(), OffsetInBin(bin, k), high, disk, request);
    KcUnlockBin(Cache(), bin);
    return page;
  }

  NTSTATUS StoreInto(KeldCachePage* page, ULONG operation, ULONG policy, const Page& data = TextPage(5)) {
    KcLockBin(Cache(), page->Bin);
    const NTSTATUS status = KcStorePage(Cache(), operation, data.data(), page, policy);
    KcUnlockBin(Cache(), page->Bin);
    return status;
  }

  void SetState(KeldCachePage* page, UCHAR state) {
    KcLockBin(Cache(), page->Bin);
    KcSetPageState(Cache(), page, state);
    KcUnlockBin(Cache(), page->Bin);
  }

  // An entry of bin b in `state`: Clean and Dirty with content, Busy without.
  KeldCachePage* EntryIn(ULONG bin, ULONG k, UCHAR state) {
    // The entry comes back Free with its key set, which is already the result for PageFree. A read
    // store then makes it Clean, and a write store under write-back makes it Dirty.
    KeldCachePage* page = Claim(bin, k);
    if (!page) return nullptr;
    if (state == PageClean) {
      EXPECT_EQ(StoreInto(page, KC_OPERATION_READ, KELD_POLICY_WRITE_BACK), STATUS_SUCCESS);
    } else if (state == PageDirty) {
      EXPECT_EQ(StoreInto(page, KC_OPERATION_WRITE, KELD_POLICY_WRITE_BACK), STATUS_SUCCESS);
    }
    // Busy is set straight from Free, because KcSetPageState ignores a change from Clean to Busy.
    if (state == PageBusy) SetState(page, PageBusy);
    return page;
  }

  bool MaskBit(ULONG bin) { return (Cache()->CBinBitMask[bin / 32] >> (bin % 32)) & 1; }

  // Takes free blocks until no more than `left` remain; the worker is disabled.
  std::vector<KcBlockLink*> Starve(LONG left) {
    // With the resize worker stopped and its pending work run out, nothing refills the pool while
    // blocks are being taken.
    KcDisableChunkPoolResize(Pool());
    machine().RunUntilIdle();
    std::vector<KcBlockLink*> held;
    while (Pool()->FreeBlocks > left) held.push_back(KcTakeBlocks(Pool(), 1));
    return held;
  }

  void Feed(std::vector<KcBlockLink*>& held) {
    for (KcBlockLink* chain : held) KcReturnBlocks(Pool(), chain);
    held.clear();
  }
};

// In 1024 bins, 0x12345000 is page 74565, plus 9, remainder 846; 0xFFFFF000 is page 1048575, plus
// 127 and 7, remainder 133. Offsets inside a page give the page's bin. The high word and the disk
// do not move a page, so the lookup has to tell such pages apart.
TEST_F(CacheTest, PagesArePlacedByTheLowWordAndFoundByTheirWholeKey) {
  EXPECT_EQ(KcBinOf(0x12345000), 846u);
  EXPECT_EQ(KcBinOf(0xFFFFF000), 133u);
  EXPECT_EQ(KcBinOf(0x12345FFF), 846u);
  KcLockBin(Cache(), 846);
  KeldCachePage* low = KcClaimPage(Cache(), 0x12345000, 0, 2, nullptr);
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(KcLookupPage(Cache(), 0x12345000, 0, 2), nullptr);  // still free: not found
  // Without this change the entry would still be Free, and the next claim in the bin would return
  // it again.
  KcSetPageState(Cache(), low, PageBusy);
  KeldCachePage* high = KcClaimPage(Cache(), 0x12345000, 1, 2, nullptr);
  ASSERT_NE(high, nullptr);
  EXPECT_NE(high, low);
  EXPECT_EQ(low->Bin, 846u);
  EXPECT_EQ(high->Bin, 846u);
  KcSetPageState(Cache(), high, PageBusy);
  EXPECT_EQ(KcLookupPage(Cache(), 0x12345000, 0, 2), low);
  EXPECT_EQ(KcLookupPage(Cache(), 0x12345000, 1, 2), high);
  EXPECT_EQ(KcLookupPage(Cache(), 0x12345000, 0, 3), nullptr);
  EXPECT_EQ(high->Usage, 2);
  KcSetPageState(Cache(), low, PageFree);
  KcSetPageState(Cache(), high, PageFree);
  KcUnlockBin(Cache(), 846);
}

// Word 360 counts claims of a free entry: one from EntryIn and one from the claim under test.
// Words 364 and 376 count evictions of used and of other clean pages.
TEST_F(CacheTest, WithPlentyOfBlocksAClaimTakesAFreeEntryAndEvictsNothing) {
  KeldCachePage* clean = EntryIn(7, 0, PageClean);
  KeldCachePage* page = Claim(7, 1);
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page, clean);
  EXPECT_EQ(clean->State, PageClean);
  EXPECT_EQ(StatisticsWord(360), 2u);
  EXPECT_EQ(StatisticsWord(364) + StatisticsWord(376), 0u);
  EXPECT_EQ(page->OffsetLow, OffsetInBin(7, 1));
  EXPECT_EQ(page->Disk, 1);
  SetState(page, PageFree);
}

// The cold page sits in the first entry with its usage lowered to 1, while the used one has 3 from
// its claim and store. A scan by position alone would pick the cold page, so getting the other one
// shows that usage decides. Six dirty pages fill the rest of the bin.
TEST_F(CacheTest, WithFewBlocksAUsedCleanPageGoesFirstThenAnyCleanOne) {
  KeldCachePage* cold = EntryIn(9, 0, PageClean);
  KeldCachePage* used = EntryIn(9, 1, PageClean);
  cold->Usage = 1;
  for (ULONG k = 2; k < 8; ++k) EntryIn(9, k, PageDirty);
  std::vector<KcBlockLink*> held = Starve(1024);  // the low water: twice a chunk
  // High words 7, 8 and 9 make new keys for the same bin, whose eight low offsets are already
  // taken.
  KeldCachePage* page = Claim(9, 0, 7);
  EXPECT_EQ(page, used);
  EXPECT_EQ(StatisticsWord(364), 1u);
  EXPECT_EQ(cold->State, PageClean);
  // Busy keeps the entry from being claimed again as Free, and from being evicted as Clean.
  SetState(page, PageBusy);
  page = Claim(9, 0, 8);
  EXPECT_EQ(page, cold);
  EXPECT_EQ(StatisticsWord(376), 1u);
  SetState(page, PageBusy);
  // Eight dirty or busy entries: no claim.
  EXPECT_EQ(Claim(9, 0, 9), nullptr);
  EXPECT_EQ(StatisticsWord(356), 1u);
  Feed(held);
  for (KeldCachePage& entry : Cache()->HashTable[9].Pages) SetState(&entry, PageFree);
}

// The first claim fails because 0 is not above 0 / 8, and is counted in word 356. The second then
// sees 1 above 0 and takes the Free entry although the pool is still at the low water.
TEST_F(CacheTest, WithFewBlocksAFreeEntryIsTakenOnceClaimsHaveFailed) {
  std::vector<KcBlockLink*> held = Starve(1024);
  EXPECT_EQ(Claim(11, 0), nullptr);  // 356 (0) is not above 360 / 8 (0)
  EXPECT_EQ(StatisticsWord(356), 1u);
  KeldCachePage* page = Claim(11, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(StatisticsWord(360), 1u);
  SetState(page, PageFree);
  Feed(held);
}

TEST_F(CacheTest, TheClaimTakesTheFileContextOfTheRequestOrItsMaster) {
  FILE_OBJECT file{};
  file.FsContext = reinterpret_cast<PVOID>(0x1234567890ull);
  PIRP master = IoAllocateIrp(1, FALSE);
  PIRP associated = IoAllocateIrp(1, FALSE);
  master->Tail.Overlay.OriginalFileObject = &file;
  associated->Flags |= IRP_ASSOCIATED_IRP;
  associated->AssociatedIrp.MasterIrp = master;
  KeldCachePage* direct = Claim(13, 0, 0, 1, master);
  EXPECT_EQ(direct->FileContext, 0x1234567890ull);
  // Made Busy so that the next claim has to use another entry of the bin.
  SetState(direct, PageBusy);
  KeldCachePage* through_master = Claim(13, 1, 0, 1, associated);
  EXPECT_EQ(through_master->FileContext, 0x1234567890ull);
  SetState(through_master, PageBusy);
  // Without the flag the master pointer must not be followed, even though it is still set.
  associated->Flags = 0;
  KeldCachePage* none = Claim(13, 2, 0, 1, associated);
  EXPECT_EQ(none->FileContext, 0u);
  for (KeldCachePage* page : {direct, through_master, none}) SetState(page, PageFree);
  IoFreeIrp(associated);
  IoFreeIrp(master);
}

// One change and its expected effects. The result differs from the requested state where the
// change is ignored, and the bit is the bin's mask bit afterwards.
struct StateCase {
  UCHAR from;
  UCHAR to;
  UCHAR result;
  LONG content;  // change of offset 4
  LONG dirty;    // change of offset 8
  bool bit;
};

// All sixteen pairs of states. Clean to Busy is the one that leaves a different state from the one
// requested. Dirty to Busy drops the dirty count and the mask bit but keeps the content count.
const StateCase kStateCases[] = {
    {PageFree, PageFree, PageFree, 0, 0, false},     {PageFree, PageClean, PageClean, 1, 0, false},
    {PageFree, PageDirty, PageDirty, 1, 1, true},    {PageFree, PageBusy, PageBusy, 1, 0, false},
    {PageClean, PageFree, PageFree, -1, 0, false},   {PageClean, PageClean, PageClean, 0, 0, false},
    {PageClean, PageDirty, PageDirty, 0, 1, true},   {PageClean, PageBusy, PageClean, 0, 0, false},
    {PageDirty, PageFree, PageFree, -1, -1, false},  {PageDirty, PageClean, PageClean, 0, -1, false},
    {PageDirty, PageDirty, PageDirty, 0, 0, true},   {PageDirty, PageBusy, PageBusy, 0, -1, false},
    {PageBusy, PageFree, PageFree, -1, 0, false},    {PageBusy, PageClean, PageClean, 0, 0, false},
    {PageBusy, PageDirty, PageDirty, 0, 1, true},    {PageBusy, PageBusy, PageBusy, 0, 0, false},
};

TEST_F(CacheTest, EveryStateChangeKeepsItsCounters) {
  // A fresh bin for each case, so the mask bit depends on a single page.
  ULONG bin = 100;
  for (const StateCase& c : kStateCases) {
    KeldCachePage* page = EntryIn(bin, 0, c.from);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->State, c.from);
    const ULONG content = StatisticsWord(4);
    const ULONG dirty = StatisticsWord(8);
    std::array<ULONG, 5> states;
    for (ULONG s = 0; s < 5; ++s) states[s] = StatisticsWord(KELD_STATISTICS_ENTRIES_BY_STATE + 4 * s);
    SetState(page, c.to);
    const std::string label = std::to_string(c.from) + " to " + std::to_string(c.to);
    EXPECT_EQ(page->State, c.result) << label;
    EXPECT_EQ(static_cast<LONG>(StatisticsWord(4) - content), c.content) << label;
    EXPECT_EQ(static_cast<LONG>(StatisticsWord(8) - dirty), c.dirty) << label;
    EXPECT_EQ(MaskBit(bin), c.bit) << label;
    // Where the state does not change, the two terms cancel to 0. Index 0 is no state, so its
    // counter must not move.
    for (ULONG s = 0; s < 5; ++s) {
      const LONG change = (s == c.result ? 1 : 0) - (s == c.from ? 1 : 0);
      EXPECT_EQ(static_cast<LONG>(StatisticsWord(KELD_STATISTICS_ENTRIES_BY_STATE + 4 * s) - states[s]), change)
          << label << ", state " << s;
    }
    if (c.result == PageFree) {
      EXPECT_EQ(page->Blocks, nullptr) << label;
      EXPECT_EQ(page->Usage, 0) << label;
      EXPECT_EQ(page->OffsetLow, KC_NO_OFFSET) << label;
    }
    SetState(page, PageFree);
    ++bin;
  }
}

// While the first page is Busy and then Clean, the second still holds the bit; cleaning the second
// is what clears it.
TEST_F(CacheTest, ABinKeepsItsBitUntilItsLastDirtyPageIsCleaned) {
  KeldCachePage* first = EntryIn(20, 0, PageDirty);
  KeldCachePage* second = EntryIn(20, 1, PageDirty);
  EXPECT_TRUE(MaskBit(20));
  SetState(first, PageBusy);  // written back
  SetState(first, PageClean);
  EXPECT_TRUE(MaskBit(20));
  SetState(second, PageClean);
  EXPECT_FALSE(MaskBit(20));
  EXPECT_EQ(StatisticsWord(8), 0u);
  SetState(first, PageFree);
  SetState(second, PageFree);
}

// Usage starts at 2 with the claim, so one store gives 3, the next 4, and a further one stays at
// 4. A write-through write leaves the page Clean and asks for a disk write; a read under the same
// policy does not.
TEST_F(CacheTest, AStoreFollowsThePolicy) {
  KeldCachePage* page = Claim(30, 0);
  EXPECT_EQ(StoreInto(page, KC_OPERATION_WRITE, KELD_POLICY_WRITE_BACK), STATUS_SUCCESS);
  EXPECT_EQ(page->State, PageDirty);
  EXPECT_EQ(page->Usage, 3);
  page = Claim(30, 1);
  EXPECT_EQ(StoreInto(page, KC_OPERATION_WRITE, KELD_POLICY_WRITE_THROUGH), KELD_STATUS_TO_DISK);
  EXPECT_EQ(page->State, PageClean);
  EXPECT_EQ(page->Usage, 3);
  EXPECT_EQ(StoreInto(page, KC_OPERATION_READ, KELD_POLICY_WRITE_THROUGH), STATUS_SUCCESS);
  EXPECT_EQ(page->Usage, 4);
  EXPECT_EQ(StoreInto(page, KC_OPERATION_READ, KELD_POLICY_WRITE_THROUGH), STATUS_SUCCESS);
  EXPECT_EQ(page->Usage, 4);
  KeldCachePage* uncached = Claim(30, 2);
  EXPECT_EQ(StoreInto(uncached, KC_OPERATION_WRITE, KELD_POLICY_NOT_CACHED), KELD_STATUS_TO_DISK);
  EXPECT_EQ(uncached->State, PageFree);
  // A store that may not be cached also drops content the entry already had.
  EXPECT_EQ(StoreInto(page, KC_OPERATION_WRITE, KELD_POLICY_NOT_CACHED), KELD_STATUS_TO_DISK);
  EXPECT_EQ(page->State, PageFree);

  // Loading gives back what was stored.
  page = Claim(30, 3);
  const Page data = RecordPage(3);
  ASSERT_EQ(StoreInto(page, KC_OPERATION_READ, KELD_POLICY_WRITE_BACK, data), STATUS_SUCCESS);
  Page loaded(4096);
  KcLockBin(Cache(), 30);
  EXPECT_TRUE(KcLoadBlocks(Codec(), Pool(), &page->Blocks, page->Codec, loaded.data()));
  KcUnlockBin(Cache(), 30);
  EXPECT_EQ(loaded, data);

  // With no free blocks, the claim evicts the bin's one clean page, stored just above, and the new
  // page has only those blocks to go into. The failed store frees the entry and leaves no
  // half-stored page.
  std::vector<KcBlockLink*> held = Starve(0);
  KeldCachePage* starved = Claim(30, 4);
  ASSERT_NE(starved, nullptr);
  // The evicted clean page's few blocks cannot hold a raw page.
  EXPECT_EQ(StoreInto(starved, KC_OPERATION_READ, KELD_POLICY_WRITE_BACK, RandomPage(1)), STATUS_NO_MEMORY);
  EXPECT_EQ(starved->State, PageFree);
  Feed(held);
  for (KeldCachePage& entry : Cache()->HashTable[30].Pages) SetState(&entry, PageFree);
}

}  // namespace
}  // namespace keld::testing
