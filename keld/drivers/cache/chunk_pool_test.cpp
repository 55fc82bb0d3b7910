// The chunk pool: takes across the processors' lists, returns to retiring chunks, the
// resize passes, moving a chain off a retiring chunk; and the workers it runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "keld/drivers/cache/memory_samples.h"
#include "keld/drivers/cache/testing/store_fixture.h"

namespace keld::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The pool with its worker disabled: only the test changes chunks.
class ChunkPoolTest : public StoreTest {
 protected:
  // The worker must be disabled and any pass under way finished before a test reads counts or
  // touches the lists without their locks.
  void SetUp() override {
    StoreTest::SetUp();
    KcDisableChunkPoolResize(Pool());
    machine().RunUntilIdle();
  }

  // Takes links off the head of processor p's list until `keep` remain, as a take
  // would; they go back with KcReturnBlocks.
  KcBlockLink* HoldFromList(ULONG p, LONG keep) {
    // Takes no lock, which works only because nothing else uses the pool. Both free counts and
    // both statistics are adjusted as a real take would, so KcReturnBlocks restores them exactly.
    // From a list of 512, keeping 5 holds 507; a list already at or below `keep` gives null.
    KcFreeList& list = Pool()->Lists[p];
    KcBlockLink* held = nullptr;
    while (list.FreeCount > keep) {
      KcBlockLink* link = list.Head;
      list.Head = link->Next;
      if (!list.Head) list.Tail = nullptr;
      link->Next = held;
      held = link;
      InterlockedDecrement(&list.FreeCount);
      InterlockedDecrement(&Pool()->FreeBlocks);
      --KcStatistics.FreeBlocks;
      ++KcStatistics.BlocksInUse;
    }
    return held;
  }

  // Leaves `keep[p]` blocks on each list p; the rest held.
  std::vector<KcBlockLink*> HoldLists(const std::vector<LONG>& keep) {
    // `keep` must not have more entries than there are processors, as each one indexes a list;
    // lists beyond its end are left alone.
    std::vector<KcBlockLink*> held;
    for (ULONG p = 0; p < keep.size(); ++p) held.push_back(HoldFromList(p, keep[p]));
    return held;
  }

  // Clearing the vector makes a second release do nothing; the null entries of lists that gave no
  // blocks are accepted as empty chains.
  void Release(std::vector<KcBlockLink*>& held) {
    for (KcBlockLink* chain : held) KcReturnBlocks(Pool(), chain);
    held.clear();
  }

  // 8 blocks of the newest chunk (the one a retire picks first).
  KcBlockLink* TakeFromNewestChunk() {
    // Every other list is emptied first, so the take can be served only by the newest chunk's
    // list. An older chunk sharing that list would be served first, since Append adds new blocks
    // at the tail; the tests need a layout where that does not happen.
    std::vector<LONG> keep(Pool()->ProcessorCount, 0);
    keep[Pool()->Chunks->Processor] = Pool()->Lists[Pool()->Chunks->Processor].FreeCount;
    std::vector<KcBlockLink*> held = HoldLists(keep);
    KcBlockLink* chain = KcTakeBlocks(Pool(), 8);
    Release(held);
    return chain;
  }

  // Walks the lists without locks, so it depends on the disabled worker too.
  bool OnAnyList(const KcChunk* chunk) {
    for (ULONG p = 0; p < Pool()->ProcessorCount; ++p) {
      for (const KcBlockLink* link = Pool()->Lists[p].Head; link; link = link->Next) {
        if (link->Chunk == chunk) return true;
      }
    }
    return false;
  }

  // The clock is the simulated one, and the time tells which branch the pass took: 0 after a chunk
  // was added or one retired for excess, 2 seconds when there was nothing to do, 4 seconds after a
  // refused chunk.
  ksim::Duration TimeOfPass() {
    const ksim::Duration before = machine().Now();
    KcResizePass(Pool());
    return machine().Now() - before;
  }
};

// Eight chunks dealt round robin to eight lists start each list with a full chunk's blocks, so
// HoldLists can bring any list down to a chosen count.
class EightProcessorPoolTest : public ChunkPoolTest {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    profile.processors = 8;
    return profile;
  }
  ULONG Chunks() const override { return 8; }  // one per processor's list
};

TEST_F(EightProcessorPoolTest, ATakeOfEightSkipsALocalListOfFiveForTheNextOfTwenty) {
  const ULONG local = KeGetCurrentProcessorNumber();
  const ULONG next = (local + 1) % 8;
  std::vector<LONG> keep(8, 0);
  keep[local] = 5;
  keep[next] = 20;
  std::vector<KcBlockLink*> held = HoldLists(keep);
  // The local list's 5 fail the unlocked count test, and the following list serves all 8, going
  // from 20 to 12.
  KcBlockLink* chain = KcTakeBlocks(Pool(), 8);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(ChainLength(chain), 8u);
  for (const KcBlockLink* link = chain; link; link = link->Next) EXPECT_EQ(link->Chunk->Processor, next);
  EXPECT_EQ(Pool()->Lists[local].FreeCount, 5);
  EXPECT_EQ(Pool()->Lists[next].FreeCount, 12);
  KcReturnBlocks(Pool(), chain);
  Release(held);
}

TEST_F(EightProcessorPoolTest, ATakeFailsWhenNoListHoldsEnoughThoughThirtyAreFree) {
  // These add up to 30, so the take of 8 passes the pool-wide check and fails only after both
  // rounds over the lists; a take of 4 then shows that the blocks are still usable.
  std::vector<KcBlockLink*> held = HoldLists({7, 7, 7, 5, 4, 0, 0, 0});
  ASSERT_EQ(Pool()->FreeBlocks, 30);
  EXPECT_EQ(KcTakeBlocks(Pool(), 8), nullptr);
  EXPECT_EQ(Pool()->FreeBlocks, 30);
  KcBlockLink* four = KcTakeBlocks(Pool(), 4);
  EXPECT_EQ(ChainLength(four), 4u);
  KcReturnBlocks(Pool(), four);
  Release(held);
}

TEST_F(ChunkPoolTest, TakesAndReturnsKeepTheCounts) {
  const ULONG64 free_before = StatisticsQuad(KELD_STATISTICS_FREE_BLOCKS);
  const ULONG64 taken_before = StatisticsQuad(160);
  KcBlockLink* chain = KcTakeBlocks(Pool(), 8);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_BLOCKS_IN_USE), 8u);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_FREE_BLOCKS), free_before - 8);
  EXPECT_EQ(StatisticsQuad(160), taken_before + 8);
  EXPECT_EQ(KcReturnBlocks(Pool(), chain), 8u);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_BLOCKS_IN_USE), 0u);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_FREE_BLOCKS), free_before);
  EXPECT_EQ(StatisticsQuad(168), 4u);  // the chunks added
  EXPECT_EQ(Pool()->TotalBlocks, 4 * 512);
  // Zero is refused at the start, because taking from a list assumes at least one link.
  EXPECT_EQ(KcTakeBlocks(Pool(), 0), nullptr);
}

TEST_F(ChunkPoolTest, BlocksOfARetiringChunkAreCollectedAndTheNextPassFreesIt) {
  KcBlockLink* chain = TakeFromNewestChunk();
  ASSERT_NE(chain, nullptr);
  KcChunk* retiring = chain->Chunk;
  ASSERT_EQ(retiring, Pool()->Chunks);
  ASSERT_TRUE(KcRetireChunk(Pool()));
  EXPECT_EQ(retiring->State, KC_CHUNK_RETIRING);
  // The chunk's 512 blocks less the 8 in `chain`, which are still in use.
  EXPECT_EQ(retiring->CollectedCount, 504u);
  EXPECT_FALSE(OnAnyList(retiring));
  EXPECT_EQ(Pool()->FreeBlocks, 3 * 512);
  EXPECT_EQ(StatisticsQuad(176), 1u);

  EXPECT_EQ(KcReturnBlocks(Pool(), chain), 8u);
  EXPECT_FALSE(OnAnyList(retiring));
  EXPECT_EQ(retiring->CollectedCount, 512u);
  // The returned 8 went to the chunk's collected list, so they do not count as free.
  EXPECT_EQ(Pool()->FreeBlocks, 3 * 512);

  // The pass frees it, then (free blocks being low) adds a new one.
  KcResizePass(Pool());
  EXPECT_EQ(StatisticsQuad(184), 1u);
  EXPECT_EQ(Pool()->RetiringCount, 0);
  EXPECT_EQ(StatisticsQuad(168), 5u);
  // Freeing the drained chunk brings the count from 4 to 3, and the new one brings it back to 4.
  EXPECT_EQ(Pool()->ChunkCount, 4);
  EXPECT_EQ(Pool()->TotalBlocks, 4 * 512);
}

TEST_F(ChunkPoolTest, MappingMovesAChainOffARetiringChunk) {
  KcBlockLink* chain = TakeFromNewestChunk();
  ASSERT_NE(chain, nullptr);
  KcChunk* retiring = chain->Chunk;
  PUCHAR addresses[8];
  KcBeginMapping(FastMap());
  ASSERT_EQ(KcMapBlocks(Pool(), &chain, addresses), 8u);
  // Each block gets its own byte, 0x30 to 0x37, so a copy that mixed up the order would show as
  // well as one that lost data.
  for (int i = 0; i < 8; ++i) std::memset(addresses[i], 0x30 + i, 512);
  KcEndMapping(FastMap());
  KcBlockLink* old = chain;
  ASSERT_TRUE(KcRetireChunk(Pool()));

  KcBeginMapping(FastMap());
  ASSERT_EQ(KcMapBlocks(Pool(), &chain, addresses), 8u);
  EXPECT_NE(chain, old);
  int i = 0;
  for (const KcBlockLink* link = chain; link; link = link->Next, ++i) {
    EXPECT_NE(link->Chunk, retiring);
    EXPECT_EQ(std::count(addresses[i], addresses[i] + 512, UCHAR(0x30 + i)), 512) << "block " << i;
  }
  KcEndMapping(FastMap());
  // 504 blocks collected by the retire plus the 8 returned after the copy.
  EXPECT_EQ(retiring->CollectedCount, 512u);  // the old chain came back
  // The move briefly had 16 in use, the 8 fresh blocks and the 8 old ones, before the old chain
  // went back.
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_BLOCKS_IN_USE), 8u);
  KcReturnBlocks(Pool(), chain);
}

TEST_F(ChunkPoolTest, CheckingAChainOnARetiringChunkGivesItBack) {
  KcBlockLink* chain = TakeFromNewestChunk();
  ASSERT_NE(chain, nullptr);
  KcBlockLink* last = nullptr;
  // With no chunk retiring, the check only counts the links and finds the last.
  EXPECT_EQ(KcCheckBlockChain(Pool(), &chain, &last), 8u);
  EXPECT_EQ(last->Next, nullptr);
  KcChunk* retiring = chain->Chunk;
  ASSERT_TRUE(KcRetireChunk(Pool()));
  EXPECT_EQ(KcCheckBlockChain(Pool(), &chain, &last), 0u);
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(last, nullptr);
  EXPECT_EQ(retiring->CollectedCount, 512u);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_BLOCKS_IN_USE), 0u);
}

// With 512 blocks per chunk the limits are 1536 and 2048 free blocks. The three starting chunks
// sit exactly on the minimum, which does not count as below it.
class NarrowPoolTest : public ChunkPoolTest {
 protected:
  // At most 4 chunks' blocks free, at least 3.
  void Settings() override {
    SetTestProfile();
    SetKeld(u"MinFreeChunks", 3);
    SetKeld(u"MaxFreeChunks", 4);
  }
  ULONG Chunks() const override { return 3; }
};

TEST_F(NarrowPoolTest, AboveTheMaximumEachPassRetiresOneChunkThenWaitsTwoSeconds) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(KcAddChunk(Pool()));
  ASSERT_EQ(Pool()->FreeBlocks, 6 * 512);
  // 3072 free blocks exceed 2048, so this pass retires a chunk. None of its blocks is in use, so
  // it is complete at once and the next pass frees it before retiring the second.
  EXPECT_EQ(TimeOfPass(), ksim::Duration(0));
  EXPECT_EQ(StatisticsQuad(176), 1u);
  EXPECT_EQ(Pool()->FreeBlocks, 5 * 512);
  EXPECT_EQ(TimeOfPass(), ksim::Duration(0));
  EXPECT_EQ(StatisticsQuad(176), 2u);
  EXPECT_EQ(StatisticsQuad(184), 1u);
  EXPECT_EQ(Pool()->FreeBlocks, 4 * 512);
  // At the maximum and above the minimum: nothing to do.
  EXPECT_EQ(TimeOfPass(), seconds(2));
  EXPECT_EQ(StatisticsQuad(176), 2u);
  EXPECT_EQ(StatisticsQuad(184), 2u);
  EXPECT_EQ(Pool()->ChunkCount, 4);
}

TEST_F(ChunkPoolTest, ARefusedChunkRaisesTheReserveRetiresOneAndWaitsFourSeconds) {
  KcBlockLink* chain = TakeFromNewestChunk();  // keeps the retired chunk from draining
  // 256 pages of 4096 bytes make 1 MB, so this is 700 MB. The 17 extra committed pages below check
  // that the statistic is rounded down to whole megabytes.
  machine().SetAvailablePages(256 * 700);
  machine().SetCommittedPages(256 * 900 + 17);
  // Refuses the chunk record itself, the first allocation AddNewChunk makes.
  machine().AddPoolFaultPlan(ksim::PoolFaultPlan::AllOfTag(ksim::PoolTag("kdKC")));
  EXPECT_EQ(TimeOfPass(), seconds(4));
  machine().ClearPoolFaultPlans();
  // A 512-block chunk is only 256 KB but counts as 1 MB, so the reserve becomes 700 + 2 = 702.
  EXPECT_EQ(Pool()->ReserveMB, 700u + 2 * 1);
  EXPECT_EQ(StatisticsQuad(176), 1u);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_AVAILABLE_BYTES), 256ull * 700 * 4096);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_COMMITTED_BYTES), 900ull * 1048576);

  // The next pass brings the retired chunk back and resets the reserve.
  EXPECT_EQ(TimeOfPass(), ksim::Duration(0));
  EXPECT_EQ(StatisticsQuad(192), 1u);
  EXPECT_EQ(Pool()->RetiringCount, 0);
  EXPECT_EQ(Pool()->ReserveMB, KcInstalledMegabytes() * 8 / 100);
  KcReturnBlocks(Pool(), chain);
}

TEST_F(ChunkPoolTest, LittleAvailableMemoryHoldsChunksBack) {
  machine().SetAvailablePages(256 * 100);  // 100 + 60 MB is below the 240 MB reserve
  // Two seconds rather than four: the memory test fails before KcAddChunk is tried, so no chunk is
  // refused and none is retired.
  EXPECT_EQ(TimeOfPass(), seconds(2));
  EXPECT_EQ(Pool()->ChunkCount, 4);
}

// --- Workers ---

void CountRuns(PVOID context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

void ThrowEveryOtherRun(PVOID context) {
  // fetch_add returns the old value, so the first, third and fifth runs throw. The count rises
  // before the throw, so failed runs are counted too.
  if (static_cast<std::atomic<int>*>(context)->fetch_add(1) % 2 == 0) throw std::runtime_error("a failed pass");
}

using WorkerTest = StoreTest;

TEST_F(WorkerTest, AWorkerWithoutPeriodRunsOnlyWhenSignalled) {
  std::atomic<int> runs{0};
  KcWorker* worker = KcCreateWorker(CountRuns, KC_NO_PERIOD, 8, &runs, "test");
  ASSERT_NE(worker, nullptr);
  machine().AdvanceBy(seconds(30));
  EXPECT_EQ(runs.load(), 1);  // the first run, at its start
  KcSignalWorker(worker);
  machine().RunUntilIdle();
  EXPECT_EQ(runs.load(), 2);
  KcEnableWorker(worker, FALSE);
  KcSignalWorker(worker);
  machine().AdvanceBy(seconds(5));
  EXPECT_EQ(runs.load(), 2);
  KcEnableWorker(worker, TRUE);  // enabling wakes it
  machine().RunUntilIdle();
  // Three, not four: the signal sent while the worker was disabled adds no run of its own to the
  // one from enabling.
  EXPECT_EQ(runs.load(), 3);
  // The worker holds a pointer to the local `runs`, so it must be stopped before the test returns.
  KcStopWorker(worker);
}

TEST_F(WorkerTest, APeriodicWorkerRunsOncePerPeriodAndOutlivesExceptions) {
  std::atomic<int> runs{0};
  KcWorker* worker = KcCreateWorker(ThrowEveryOtherRun, 100, 8, &runs, "test");
  ASSERT_NE(worker, nullptr);
  machine().AdvanceBy(milliseconds(1050));
  // One run at the start and one every 100 ms up to 1000 ms; about half of them throw, and the
  // worker continues.
  EXPECT_EQ(runs.load(), 11);
  KcSetWorkerInterval(worker, 500);
  machine().AdvanceBy(milliseconds(1000));
  // If the wait under way still ends at 1100 ms, runs follow at 1100 and 1600 ms and the total is
  // 13. The upper bound allows one more, in case the new interval takes effect at once.
  EXPECT_GE(runs.load(), 13);
  EXPECT_LE(runs.load(), 14);
  KcStopWorker(worker);
  EXPECT_TRUE(TakeViolations().empty());
}

TEST_F(WorkerTest, ARefusedEventOrRecordGivesNoWorker) {
  // The tags are refused one at a time and the plan is cleared after each, so each allocation is
  // shown to fail the creation by itself.
  for (ULONG tag : {ksim::PoolTag("kdHT"), ksim::PoolTag("kdEK")}) {
    machine().AddPoolFaultPlan(ksim::PoolFaultPlan::AllOfTag(tag));
    std::atomic<int> runs{0};
    EXPECT_EQ(KcCreateWorker(CountRuns, KC_NO_PERIOD, 8, &runs, "test"), nullptr) << std::hex << tag;
    machine().ClearPoolFaultPlans();
  }
}

}  // namespace
}  // namespace keld::testing
