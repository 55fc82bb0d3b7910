// The aging, monitor and flush threads: the quota's arithmetic, the aging visit of a
// bin, the flush pass's gate and its re-check of reused entries, the threads on the
// machine's virtual clock, and a start whose thread cannot be made.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "keld/drivers/cache/background.h"
#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/testing/store_fixture.h"
#include "keld/drivers/cache/worker.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"

namespace keld::testing {
namespace {

using namespace std::chrono_literals;
using ksim::PoolFaultPlan;
using ksim::PoolTag;
constexpr ULONG kPage = 4096;

// --- The quota ---

class FlushQuotaTest : public ::testing::Test {
 protected:
  // KcMonitor and KcSettings are globals that outlive a test, so they are set again each time.
  // These values give a look-ahead of 10 and a first quota of 1024 / 4 * 200 / 1000 = 51.
  void SetUp() override {
    KcResetMonitor();
    KcSettings.FlushLookAhead = 10000;
    cache_.FlushInterval = 200;
    cache_.FlushRate = 1024;
  }
  // Calls the arithmetic directly, one call per monitor sample, with no worker running. The
  // results are kept in order because the quota changes only on each fourth call.
  std::vector<ULONG> Quotas(size_t calls, ULONG dirty) {
    std::vector<ULONG> quotas;
    for (size_t i = 0; i < calls; ++i) quotas.push_back(KcComputeFlushQuota(&cache_, dirty));
    return quotas;
  }
  KeldPageCache cache_{};
};

TEST_F(FlushQuotaTest, WithoutDirtyPagesTheQuotaFallsEveryFourthSampleToItsFloor) {
  // Steps towards a target of 0: 51 - 5 = 46, 46 - 4 = 42, 42 - 4 = 38. The first change is
  // already in the fourth value, since the adjusting call returns the new quota.
  EXPECT_EQ(Quotas(12, 0), (std::vector<ULONG>{51, 51, 51, 46, 46, 46, 46, 42, 42, 42, 42, 38}));
  const std::vector<ULONG> later = Quotas(400, 0);
  // At 9 the step is -9 / 10, which truncates to 0, so the quota never reaches 0 by itself.
  EXPECT_EQ(later.back(), 9u);
  EXPECT_EQ(cache_.FlushQuota, 9u);
  EXPECT_EQ(cache_.AverageDirtyPages, 0u);
}

// Any dirty page makes the target 1, so the last step is from 11, where -10 / 10 = -1. At 10 the
// gap is -9 and the step becomes 0.
TEST_F(FlushQuotaTest, UnderConstantDirtinessTheFloorIsTen) {
  const std::vector<ULONG> quotas = Quotas(400, 3);
  EXPECT_EQ(quotas.back(), 10u);
  for (ULONG quota : quotas) EXPECT_GE(quota, 10u);
  EXPECT_EQ(cache_.AverageDirtyPages, 3u);
}

TEST_F(FlushQuotaTest, TheDirtyAverageSpansTheLastFortySamples) {
  Quotas(39, 1);
  EXPECT_EQ(cache_.AverageDirtyPages, 0u);
  Quotas(1, 1);
  EXPECT_EQ(cache_.AverageDirtyPages, 1u);
  Quotas(39, 0);
  EXPECT_EQ(cache_.AverageDirtyPages, 0u);  // one sample of 1 left: 1 / 40
  // The in-flight window is four samples, so four calls replace what it held: 32 / 4 = 8.
  cache_.InFlightCacheWrites = 8;
  Quotas(4, 0);
  EXPECT_EQ(cache_.AverageInFlightWrites, 8u);
}

// --- Aging and the flush pass, white-box on a loaded cache ---

class BackgroundStoreTest : public StoreTest {
 protected:
  // Runs one aging pass from `bin` with the pool's free blocks shown as `free_blocks`
  // (0: as they are).
  void AgeFrom(ULONG bin, LONG free_blocks = 0) {
    // Setting the cursor makes `bin` the first one visited, so repeated calls age the same bin
    // again.
    Cache()->AgingCursor = bin;
    const LONG saved = KcRead(Pool()->FreeBlocks);
    if (free_blocks) InterlockedExchange(&Pool()->FreeBlocks, free_blocks);
    KcAgePages(Cache());
    // Adds back the difference instead of storing the saved value, so what the pass itself did to
    // the count is kept. With 2048 shown as 800, a pass that returns 8 blocks leaves 2056.
    if (free_blocks) InterlockedExchangeAdd(&Pool()->FreeBlocks, saved - free_blocks);
  }
};

struct AgingCase {
  const char* label;
  UCHAR state;
  UCHAR usage;
  LONG free_blocks;  // 0: the warm pool's 2048
  // The expected usage after each of the two visits is compared only while the page is not Free;
  // for a freed page the number in the case is not checked.
  UCHAR first_usage;
  UCHAR first_state;
  UCHAR second_usage;
  UCHAR second_state;
};

class AgingTest : public BackgroundStoreTest, public ::testing::WithParamInterface<AgingCase> {};

// The page lies in bin 5, where both passes start. With plenty of free blocks usage 3 falls to 2,
// then to 1 and the page is freed. With 299 free blocks the first visit takes 3 to 1 and frees it
// at once. The Dirty cases show that usage can reach 0 without the page being freed.
TEST_P(AgingTest, EachVisitLowersUsageAndFreesColdCleanPages) {
  const AgingCase& c = GetParam();
  KeldCachePage* page = PutPage(5 * kPage, 1, c.state, c.usage);
  ASSERT_NE(page, nullptr);
  AgeFrom(5, c.free_blocks);
  EXPECT_EQ(page->State, c.first_state);
  if (page->State != PageFree) {
    EXPECT_EQ(page->Usage, c.first_usage);
  }
  AgeFrom(5, c.free_blocks);
  EXPECT_EQ(page->State, c.second_state);
  if (page->State != PageFree) {
    EXPECT_EQ(page->Usage, c.second_usage);
  }
}

// Low water is twice BlocksPerChunk (1024 blocks).
INSTANTIATE_TEST_SUITE_P(
    Pages, AgingTest,
    ::testing::Values(AgingCase{"CleanOfUsage3", PageClean, 3, 0, 2, PageClean, 1, PageFree},
                      AgingCase{"CleanBelow300FreeBlocks", PageClean, 3, 299, 0, PageFree, 0, PageFree},
                      AgingCase{"CleanBelowLowWater", PageClean, 4, 800, 2, PageClean, 0, PageFree},
                      AgingCase{"DirtyBelowLowWater", PageDirty, 4, 800, 2, PageDirty, 0, PageDirty},
                      AgingCase{"DirtyBelow300FreeBlocks", PageDirty, 1, 100, 0, PageDirty, 0, PageDirty}),
    [](const ::testing::TestParamInfo<AgingCase>& info) { return info.param.label; });

TEST_F(BackgroundStoreTest, AnAgingPassStopsAtThePageTrimGoal) {
  // Eight cold pages in each of bins 0 to 24: 200 pages in the pass's 32 bins.
  for (ULONG bin = 0; bin < 25; ++bin) {
    // Offsets 1024 pages apart fall into the same bin, so k fills the entries of one bin. Usage 1
    // makes each page free on its first visit.
    for (ULONG k = 0; k < KC_PAGES_PER_BIN; ++k) ASSERT_NE(PutPage((bin + 1024 * k) * kPage, 1, PageClean, 1), nullptr);
  }
  ASSERT_EQ(StatisticsWord(4), 200u);
  AgeFrom(0);
  // Eight pages a bin bring the pass to 128 after bins 0 to 15. The goal is tested before bin 16,
  // so the cursor rests there and 72 clean pages remain.
  EXPECT_EQ(StatisticsWord(4), 200u - 128u);
  EXPECT_EQ(Cache()->AgingCursor, 16u);
}

TEST_F(BackgroundStoreTest, AnAgingPassVisitsAThirtySecondOfTheBinsAndWraps) {
  KeldCachePage* inside = PutPage(1020 * kPage, 1, PageClean, 1);  // the pass from 1000 covers 1000 to 7
  KeldCachePage* wrapped = PutPage(7 * kPage, 1, PageClean, 1);
  KeldCachePage* beyond = PutPage(8 * kPage, 1, PageClean, 1);
  // With 1024 bins the 32 visits are 24 up to bin 1023 and 8 from bin 0 on. The page in bin 8 is
  // just as cold, so only the end of the pass can have spared it.
  AgeFrom(1000);
  EXPECT_EQ(inside->State, PageFree);
  EXPECT_EQ(wrapped->State, PageFree);
  EXPECT_EQ(beyond->State, PageClean);
  EXPECT_EQ(Cache()->AgingCursor, 8u);
}

TEST_F(BackgroundStoreTest, DirtyPagesOfAnUnregisteredDiskGoOnTheNextPass) {
  // No disk is registered on this machine.
  KeldCachePage* first = PutPage(3 * kPage, 2, PageDirty, 2);
  // Bins 3 and 700 belong to mask words 0 and 21, so a single pass has to cross words to reach
  // both pages.
  KeldCachePage* second = PutPage(700 * kPage, 5, PageDirty, 2);
  ASSERT_TRUE(first && second);
  const LONG passes = Cache()->FlushPasses;
  KcFlushPass(Cache(), 2, 1);
  EXPECT_EQ(first->State, PageFree);
  // With no disk to write to, the pages are freed and leave the dirty count; otherwise they would
  // stay Dirty for good.
  EXPECT_EQ(second->State, PageFree);
  EXPECT_EQ(StatisticsWord(8), 0u);
  EXPECT_EQ(Cache()->FlushPasses, passes + 1);
}

// The hook is a plain function pointer without a context argument, so the entry it claims is
// passed back through this variable.
KeldCachePage* reused = nullptr;
void ReuseEntry(ULONG bin) {
  KeldPageCache* cache = KcDriver.Cache;
  // Acts once, on bin 3 only; a test sets `reused` to null before it installs the hook.
  if (bin != 3 || reused) return;
  // The pass has dropped the bin lock when it calls the hook, so taking it here does not deadlock.
  // Freeing, claiming and storing happen under one hold, so no other thread sees the entry half
  // changed.
  KcLockBin(cache, bin);
  KeldCachePage* page = KcLookupPage(cache, 3 * kPage, 0, 2);
  KcSetPageState(cache, page, PageFree);
  reused = KcClaimPage(cache, 3 * kPage, 0, 9, nullptr);
  const Page data = TextPage(99);
  KcStorePage(cache, KC_OPERATION_WRITE, data.data(), reused, KELD_POLICY_WRITE_BACK);
  KcUnlockBin(cache, bin);
}

// The new page has the same offset and is Dirty too, so only the disk number, 9 against the noted
// 2, tells it from the old one. This pins the disk comparison in the re-check.
TEST_F(BackgroundStoreTest, AnEntryReusedAfterItWasNotedIsNotFreed) {
  KeldCachePage* page = PutPage(3 * kPage, 2, PageDirty, 2);
  ASSERT_NE(page, nullptr);
  reused = nullptr;
  KcFlushPassHook = ReuseEntry;
  KcFlushPass(Cache(), 1, 1);
  // The hook is global, so it is taken out before the second pass and before later tests.
  KcFlushPassHook = nullptr;
  ASSERT_EQ(reused, page);  // the same entry, now disk 9's
  EXPECT_EQ(page->State, PageDirty);
  EXPECT_EQ(page->Disk, 9u);
  // The next pass finds it as it is: its disk is not registered either.
  KcFlushPass(Cache(), 1, 1);
  EXPECT_EQ(page->State, PageFree);
}

// The page's disk is not registered, so a pass that got through the gate would free it. Both the
// untouched page and the unchanged pass count show that the return comes first.
TEST_F(BackgroundStoreTest, APassDoesNothingBelowItsGate) {
  KeldCachePage* page = PutPage(3 * kPage, 2, PageDirty, 2);
  const LONG passes = Cache()->FlushPasses;
  KcFlushPass(Cache(), 1, 0);  // no average
  KcFlushPass(Cache(), 0, 1);  // no dirty page now
  EXPECT_EQ(page->State, PageDirty);
  EXPECT_EQ(Cache()->FlushPasses, passes);
}

// --- A start whose thread cannot be made ---

struct StartFailure {
  const char* label;
  uint64_t worker;  // the n-th "kdHT"; the first is the chunk pool's
  const char16_t* text;
};

class BackgroundStartTest : public KeldMachineTest, public ::testing::WithParamInterface<StartFailure> {};

// Workers are made in the order aging, monitor, flush, so a later failure also checks that those
// already running are stopped. The leak report and the two device names then show that the rest of
// the load was undone.
TEST_P(BackgroundStartTest, AThreadThatCannotStartFailsTheLoadAndLeavesNothing) {
  SetTestProfile();
  SetKeld(u"EnableEventLogging", 2);
  machine().AddPoolFaultPlan(PoolFaultPlan::NthOfTag(PoolTag("kdHT"), GetParam().worker));
  EXPECT_EQ(LoadCache(), STATUS_INSUFFICIENT_RESOURCES);
  // The plan is removed before the checks, so that it cannot fail an allocation made after the
  // load.
  machine().ClearPoolFaultPlans();
  const std::vector<EventRecord> events = Records(TakeEvents());
  EXPECT_EQ(events, (std::vector<EventRecord>{{KELD_EVENT_SYSTEM_ERROR, {GetParam().text}}}));
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
  EXPECT_FALSE(NameExists(u"\\Device\\KeldCache"));
  EXPECT_FALSE(NameExists(u"\\DosDevices\\KeldCache"));
}

INSTANTIATE_TEST_SUITE_P(Workers, BackgroundStartTest,
                         ::testing::Values(StartFailure{"Aging", 2, u" Verbose: DataManagement thread failed."},
                                           StartFailure{"Monitor", 3, u" Verbose: Monitor flush thread failed."},
                                           StartFailure{"Flush", 4, u" Verbose: Flush thread failed."}),
                         [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.label; });

class MonitorReloadTest : public KeldMachineTest {};

TEST_F(MonitorReloadTest, EachLoadStartsFromZeroedSamples) {
  SetTestProfile();
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  machine().AdvanceBy(std::chrono::seconds(3));
  EXPECT_GT(KcMonitor.DirtyWrite, 1u);
  // A nonzero sum left in the global would shift the next load's averages for good, because
  // samples only add to it and subtract from it.
  KcMonitor.DirtySum = 5;  // as if pages had been dirty
  UnloadCache();
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  machine().RunUntilIdle();
  // Only the new load's first sample is in the rings.
  EXPECT_EQ(KcMonitor.DirtySum, 0);
  EXPECT_EQ(KcMonitor.DirtyWrite, 1u);
  EXPECT_EQ(KcMonitor.DirtyRead, 2u);
  EXPECT_EQ(KcMonitor.Samples, 1u);
  // 51 is the quota of a first sample at the starting rate; the first adjustment comes with the
  // fourth.
  EXPECT_EQ(Driver().Cache->FlushQuota, 51u);
}

// --- The threads on the machine's clock, with E: and both filters ---

class BackgroundMachineTest : public KeldSimMachineTest {
 protected:
  // The file is written through a plain handle first and tracked only afterwards, so its place on
  // the disk is fixed before the cache sees it. It must be one extent, because PagesWritten tests
  // a single range of offsets. The disk's records are cleared last, so set-up writes are not
  // counted.
  void SetUp() override {
    KeldSimMachineTest::SetUp();
    WarmChunkPool(4);
    user_ = &User(1000, false);
    HANDLE plain = nullptr;
    ASSERT_EQ(user_->OpenFile(u"E:\\lazy.dat", CreateOptions(FILE_OPEN_IF, 0), &plain), STATUS_SUCCESS);
    ASSERT_EQ(user_->Write(plain, 0, std::vector<uint8_t>(kFileBytes, 0x5A)).Status, STATUS_SUCCESS);
    const std::vector<ksim::SimFsExtent> extents = Fs().Extents(user_->FileOf(plain));
    ASSERT_EQ(extents.size(), 1u);
    base_ = static_cast<int64_t>(extents[0].lcn) * kPage;
    user_->Close(plain);
    machine().RunUntilIdle();
    ASSERT_TRUE(AddTracked(u"E:\\lazy.dat", 0xF1));
    ASSERT_EQ(user_->OpenFile(u"E:\\lazy.dat", CreateOptions(FILE_OPEN, 0), &file_), STATUS_SUCCESS);
    Disk().Clear();
  }

  // Writes from the start of the file; up to 64 pages stay inside its 256 KiB.
  void WritePages(ULONG count) {
    const std::vector<uint8_t> data(count * kPage, 0xC3);
    ASSERT_EQ(user_->Write(file_, 0, data).Status, STATUS_SUCCESS);
  }
  // Pages of the file written to the disk since the last Clear.
  size_t PagesWritten() {
    size_t pages = 0;
    for (const ksim::DiskRecord& record : Disk().Records()) {
      if (record.op == ksim::DiskOp::kWrite && record.offset >= base_ && record.offset < base_ + kFileBytes) {
        // One record may carry several pages, so lengths are summed instead of records.
        pages += record.length / kPage;
      }
    }
    return pages;
  }

  static constexpr int64_t kFileBytes = 256 * 1024;
  ksim::UserSession* user_ = nullptr;
  HANDLE file_ = nullptr;
  int64_t base_ = 0;
};

TEST_F(BackgroundMachineTest, WithoutDirtyPagesThePassesDoNothing) {
  const LONG passes = Driver().Cache->FlushPasses;
  // Long enough for the 40-sample window to fill at 250 ms a sample. The flush worker keeps
  // running, but the gate returns before FlushPasses is raised.
  machine().AdvanceBy(15s);
  EXPECT_EQ(Driver().Cache->FlushPasses, passes);
  EXPECT_EQ(PagesWritten(), 0u);
  EXPECT_EQ(Driver().Cache->AverageDirtyPages, 0u);
}

TEST_F(BackgroundMachineTest, ALoneDirtyPageIsWrittenByThePassAfterItsFortiethSample) {
  WritePages(1);
  ASSERT_EQ(StatisticsWord(8), 1u);
  const auto step = 50ms;
  // A zero duration stands for "not seen yet" in both times.
  ksim::Duration fortieth{};
  ksim::Duration written{};
  // Forty samples at 250 ms take 10 s; 400 steps of 50 ms allow 20 s, so a write that never comes
  // ends the loop and fails the test.
  for (int i = 0; i < 400 && written == ksim::Duration{}; ++i) {
    machine().AdvanceBy(step);
    // One page adds 1 to the sum per sample, so 40 marks the sample at which the average becomes
    // 40 / 40 = 1 and opens the gate.
    if (fortieth == ksim::Duration{} && KcMonitor.DirtySum >= 40) fortieth = machine().Now();
    if (PagesWritten() > 0) {
      written = machine().Now();
      EXPECT_NE(fortieth, ksim::Duration{}) << "written before its fortieth sample";
    }
  }
  ASSERT_NE(written, ksim::Duration{});
  // One flush period, plus one step because both times are read only at the end of a step.
  EXPECT_LE(written - fortieth, ksim::Duration(200ms + step));
  EXPECT_EQ(PagesWritten(), 1u);
  // Lets the write complete; the dirty count is checked only after that.
  machine().RunUntilIdle();
  EXPECT_EQ(StatisticsWord(8), 0u);
}

// A single sample of 40 already averages 40 / 40 = 1, so the gate opens at once. The pass then
// writes all 40 pages, since it does not use the quota as a page count.
TEST_F(BackgroundMachineTest, FortyDirtyPagesAreWrittenByTheNextPass) {
  WritePages(40);
  ASSERT_EQ(StatisticsWord(8), 40u);
  // One monitor sample, then one flush period.
  machine().AdvanceBy(250ms + 200ms + 50ms);
  EXPECT_EQ(PagesWritten(), 40u);
  EXPECT_EQ(StatisticsWord(8), 0u);
}

class FlushPeriodTest : public BackgroundMachineTest {
 protected:
  // A period of 1000 ms differs from the cache's interval of 200, so the switch can be seen.
  std::vector<KeldValue> KeldValues() const override { return {{u"FlushThreadInterval", 1000}}; }
};

TEST_F(FlushPeriodTest, TheFlushPeriodIsTheSettingFirstThenTheCacheInterval) {
  KcWorker* flush = Driver().Threads->Flush;
  EXPECT_EQ(KcRead(flush->PeriodMs), 1000);
  // Goes past the second run, the first that sets the period; before it the worker still has the
  // value it was created with.
  machine().AdvanceBy(1100ms);
  EXPECT_EQ(KcRead(flush->PeriodMs), 200);
}

}  // namespace
}  // namespace keld::testing
