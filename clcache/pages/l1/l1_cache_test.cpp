/*
 * Checks the level-1 page cache and its page hash with googletest. The hash tests compare plain
 * numbers, while the cache tests run against a 512 KB cache held by a PageDriver, with
 * PageMessages counting the messages raised. Pages enter through the driver's addPage, are looked
 * up by file and page number and leave through dropPage, so counters can be checked afterwards.
 * The scan tests link bare buffers into the cache's list and step one shared cursor over it,
 * partly from a second thread because the calling thread changes the result.
 */
#include "clcache/pages/l1/l1_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "clcache/pages/page_hash.h"
#include "clcache/pages/testing/page_driver.h"
#include "clcache/pages/testing/page_messages.h"
#include "core/vq_sync.h"

namespace {

TEST(PageHash, SlotCountIsTheLargestPrimeOfTwoSlotsPerKb) {
  struct Case {
    uint64_t kb;
    uint32_t slots;
  };
  // 5 KB gives 10 slots at most, and the largest prime up to 10 is 7. 1 KB would allow just 2, yet
  // 7 is expected, so small sizes have a floor.
  for (Case c : std::vector<Case>{{5, 7}, {1, 7}, {6, 11}, {64, 127}, {8192, 16381}, {65536, 131071}})
    EXPECT_EQ(PageHashSlotCount(c.kb), c.slots) << c.kb;
}

TEST(PageHash, SlotSpreadsFilesByTheirReversedHandleByte) {
  struct Case {
    uint32_t handle, page, slots, slot;
  };
  // The low handle byte is bit-reversed and scaled to the table: 1 becomes 128, and 128 * 7 / 256
  // = 3. Handle 0x101 has the same low byte and so the same slot. The page number is then added in
  // 32 bits: for handle 7, 14333 + 0xFFFFFFFF wraps to 14332.
  for (Case c : std::vector<Case>{{1, 0, 7, 3},
                                  {2, 0, 7, 1},
                                  {3, 0, 7, 5},
                                  {0x101, 0, 7, 3},
                                  {1, 0, 16381, 8190},
                                  {1, 10, 16381, 8200},
                                  {7, 0xFFFFFFFF, 16381, 14332}})
    EXPECT_EQ(PageHashSlot(c.handle, c.page, c.slots), c.slot) << c.handle << " " << c.page;
}

class L1CacheTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> image(uint32_t size, uint8_t fill) { return std::vector<uint8_t>(size, fill); }

  // Declared ahead of the driver, so it exists before the cache is built and outlives its
  // teardown. cache_ comes last because it is bound to the driver.
  PageMessages messages_;
  PageDriver driver_{512};
  CL1Cache& cache_ = driver_.level1();
};

TEST_F(L1CacheTest, AnswersItsThreeInterfacesAndStartsAtOneSegment) {
  for (const IID* iid : {&IID_IML1Cache, &IID_IMCache, &IID_IMBufferPool}) {
    void* out = nullptr;
    ASSERT_EQ(cache_.QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<IML1Cache*>(&cache_));
    // Gives back the reference that the successful QueryInterface took.
    cache_.Release();
  }
  void* none = nullptr;
  constexpr IID kOther = {0x5C1A0E7F, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(cache_.QueryInterface(kOther, &none), E_NOINTERFACE);
  EXPECT_EQ(cache_.Unsupported(1, 2, 3), 41);
  EXPECT_EQ(cache_.GetTotalBytes(), 524288u);
  // 512 KB allows 1024 slots, and 1021 is the largest prime below that.
  EXPECT_EQ(cache_.hashSlots(), 1021u);
}

TEST(L1CacheCreation, SmallSizesTakeOneSegmentAndARefusedFirstSegmentFails) {
  PageMessages messages;
  RefusingSegments segments;
  L1Environment environment{nullptr, &segments, nullptr, uint64_t(1) << 30};
  IML1Cache* cache = nullptr;
  ASSERT_EQ(CreateL1Cache(5, environment, &cache), S_OK);
  EXPECT_EQ(cache->GetTotalBytes(), 524288u);
  EXPECT_EQ(static_cast<CL1Cache*>(cache)->hashSlots(), 7u);
  EXPECT_EQ(cache->SetSize(3), 0);  // smaller: unchanged
  EXPECT_EQ(cache->GetTotalBytes(), 524288u);
  EXPECT_EQ(cache->SetSize(0), 0);
  EXPECT_EQ(cache->GetTotalBytes(), 0u);
  EXPECT_EQ(cache->Release(), 0u);
  EXPECT_EQ(segments.workingSet.raised(), 0u);

  // One segment is granted and the second refused, so creation fails halfway and has to undo the
  // first.
  segments.allowed = 1;
  EXPECT_EQ(CreateL1Cache(20480, environment, &cache), E_OUTOFMEMORY);  // needs two
  // The variable still held the pointer released above, so null here proves that the failed
  // creation wrote it.
  EXPECT_EQ(cache, nullptr);
  EXPECT_EQ(segments.workingSet.raised(), 0u);
  EXPECT_EQ(messages.count("M2015"), 1);
}

TEST_F(L1CacheTest, GrowthThatIsRefusedKeepsTheCacheAndItsPages) {
  auto file = MakeCachedFile(1, 4096);
  Lch* page = driver_.addPage(file.get(), 3, image(4096, 0x33));
  // Set after the fixture has built its cache, so the refusal hits the growth and not the first
  // segment.
  driver_.segments.allowed = 0;
  EXPECT_EQ(cache_.SetSize(2048), 100);
  EXPECT_EQ(messages_.count("M2015"), 1);
  EXPECT_EQ(cache_.GetTotalBytes(), 524288u);
  Lch* found = nullptr;
  cache_.Lookup(nullptr, file.get(), 3, &found, 0);
  ASSERT_EQ(found, page);
  EXPECT_EQ(PageDriver::bytesOf(found, 4096), image(4096, 0x33));
  driver_.dropPage(page);
}

TEST_F(L1CacheTest, ADoubleFreeIsReportedOnceAndIgnored) {
  void* block = nullptr;
  ASSERT_EQ(cache_.AllocBuffer(7, &block, 1), 0);
  cache_.FreeBuffer(7, block);
  // Taken after the valid free; the second free must not put the block on the free list again.
  uint32_t before = cache_.freeBlocks(7);
  cache_.FreeBuffer(7, block);
  EXPECT_EQ(messages_.count("E260"), 1);
  EXPECT_EQ(cache_.freeBlocks(7), before);
  EXPECT_EQ(cache_.GetAllocatedBytes(), 0u);
}

TEST_F(L1CacheTest, UnforcedAllocationsStopAtTheSizeLimitOfAccountedBuffers) {
  Pch big;
  // Class 11 is 32 << 11 = 65536 bytes, so eight of them reach the full 524288 bytes of the cache.
  big.sizeClass = 11;
  for (int i = 0; i < 8; ++i) cache_.Account(&big, 1);  // 512 KB counted in use
  void* block = nullptr;
  EXPECT_EQ(cache_.AllocBuffer(5, &block, 0), 100);
  EXPECT_EQ(cache_.AllocBuffer(5, &block, 1), 0);
  cache_.FreeBuffer(5, block);
  // The forced block came and went without changing this figure, which follows Account and not
  // AllocBuffer.
  EXPECT_EQ(cache_.GetInUseBytes(), 524288u);
  EXPECT_EQ(cache_.GetBuffersInUse(), 8);
  EXPECT_EQ(cache_.GetAccountCount(), 8u);
  for (int i = 0; i < 8; ++i) cache_.Account(&big, 0);
  EXPECT_EQ(cache_.GetInUseBytes(), 0u);
  EXPECT_EQ(cache_.GetAccountedBytes(), 524288u);  // accounted in, never down
}

TEST_F(L1CacheTest, ANewGenerationMakesEveryCachedPageOfTheFileStale) {
  auto file = MakeCachedFile(2, 1024);
  // 0x102 and 2 share their low byte, so page 0 of both files lands in one chain and the lookup
  // has to tell the files apart.
  auto other = MakeCachedFile(0x102, 1024);  // same hash spread
  std::vector<Lch*> pages;
  for (uint32_t p = 0; p < 5; ++p) pages.push_back(driver_.addPage(file.get(), p, image(1024, uint8_t(p))));
  Lch* kept = driver_.addPage(other.get(), 0, image(1024, 9));
  PageFileBumpGeneration(file.get());

  std::vector<bool> hashFreeInCallback;
  driver_.onStale = [&](Lch*) {
    bool free = false;
    // The try runs on another thread, so it fails if the thread inside Lookup still holds the hash
    // mutex. Stale headers must be released after that mutex is let go.
    std::thread([&] {
      free = VQMutexTryAcquire(cache_.hashMutex()) >= 0;
      if (free) VQMutexRelease(cache_.hashMutex());
    }).join();
    hashFreeInCallback.push_back(free);
  };
  for (uint32_t p = 0; p < 5; ++p) {
    // A non-null start value shows that Lookup itself writes the null on a miss.
    Lch* found = reinterpret_cast<Lch*>(1);
    cache_.Lookup(nullptr, file.get(), p, &found, 0);
    EXPECT_EQ(found, nullptr) << p;
  }
  EXPECT_EQ(hashFreeInCallback, std::vector<bool>(5, true));
  EXPECT_EQ(driver_.wakes.load(), 5u);
  EXPECT_EQ(file->pageCount.load(), 0u);
  EXPECT_EQ(cache_.GetMisses(), 5u);
  Lch* found = nullptr;
  cache_.Lookup(nullptr, other.get(), 0, &found, 1);
  EXPECT_EQ(found, kept);
  EXPECT_EQ(cache_.GetHits(), 0u);  // do-not-count
  EXPECT_EQ(cache_.GetMisses(), 5u);
  driver_.dropPage(kept);
  EXPECT_EQ(cache_.GetListLength(), 0u);
  EXPECT_EQ(cache_.GetAllocatedBytes(), 0u);
}

TEST_F(L1CacheTest, RemoveTakesAHeaderOutOfItsChainOnce) {
  auto file = MakeCachedFile(1, 512);
  Lch* a = driver_.addPage(file.get(), 0, image(512, 1));
  // With 1021 slots, page 1021 wraps round to the slot of page 0.
  Lch* b = driver_.addPage(file.get(), 1021, image(512, 2));  // same slot
  cache_.Remove(a);
  EXPECT_EQ(a->hashLink, nullptr);
  // The cleared link marks the header as being in no chain, so this second call must leave the
  // neighbour b reachable.
  cache_.Remove(a);
  Lch* found = nullptr;
  cache_.Lookup(nullptr, file.get(), 0, &found, 0);
  EXPECT_EQ(found, nullptr);
  cache_.Lookup(nullptr, file.get(), 1021, &found, 0);
  EXPECT_EQ(found, b);
  driver_.dropPage(a);
  driver_.dropPage(b);
}

class ScanCursorTest : public L1CacheTest {
 protected:
  void SetUp() override {
    // The list becomes 0, 1, 2, and the scan starts on the test's own thread, which makes that
    // thread the scanner in the tests below.
    for (Pch& b : buffers_) cache_.PushTail(&b);
    cache_.ScanBegin(&current_);
    ASSERT_EQ(*current_, &buffers_[0]);
  }
  void TearDown() override {
    cache_.ScanEnd(&current_);
    // Also runs for buffers a test has already unlinked, so Unlink has to tolerate a buffer that
    // is not in the list.
    for (Pch& b : buffers_) cache_.Unlink(&b);
  }
  // Reads the list from head to tail. It restarts the shared cursor and leaves the scan open for
  // TearDown to end.
  std::vector<Pch*> order() {
    std::vector<Pch*> out;
    Pch** at = nullptr;
    cache_.ScanBegin(&at);
    while (*at != kEndOfList) {
      out.push_back(*at);
      cache_.ScanNext(&at);
    }
    return out;
  }

  Pch buffers_[3];
  Pch** current_ = nullptr;
};

TEST_F(ScanCursorTest, UnlinkingTheCurrentBufferFromAnotherThreadAdvancesTheCursor) {
  std::thread([&] { cache_.Unlink(&buffers_[0]); }).join();
  // current_ points at the cursor's live word, so the change made by the other thread shows
  // without a ScanNext.
  EXPECT_EQ(*current_, &buffers_[1]);
  EXPECT_FALSE(buffers_[0].flags & kPchInList);
  EXPECT_EQ(buffers_[0].listNext, nullptr);
  EXPECT_EQ(cache_.GetListLength(), 2u);
}

TEST_F(ScanCursorTest, UnlinkingItFromTheScannerLeavesTheSavedNext) {
  cache_.Unlink(&buffers_[0]);
  // For the scanner's own unlink the current word becomes the end mark, while the next buffer
  // saved earlier survives for ScanNext.
  EXPECT_EQ(*current_, kEndOfList);
  cache_.ScanNext(&current_);
  EXPECT_EQ(*current_, &buffers_[1]);
}

TEST_F(ScanCursorTest, PushTailMovesABufferToTheEnd) {
  cache_.ScanEnd(&current_);
  // The buffer is already linked, so it is moved and not added: 0, 1, 2 becomes 1, 2, 0, and
  // length and peak stay at 3.
  cache_.PushTail(&buffers_[0]);
  EXPECT_EQ(order(), (std::vector<Pch*>{&buffers_[1], &buffers_[2], &buffers_[0]}));
  cache_.PushHead(&buffers_[2]);
  EXPECT_EQ(order(), (std::vector<Pch*>{&buffers_[2], &buffers_[1], &buffers_[0]}));
  EXPECT_EQ(cache_.GetListLength(), 3u);
  EXPECT_EQ(cache_.GetListPeak(), 3u);
}

TEST_F(ScanCursorTest, UnlinkingTheSavedNextMovesItOn) {
  // Buffer 1 is the next one saved by ScanBegin; removing it must shift the saved next to buffer
  // 2, or ScanNext would step onto an unlinked buffer.
  std::thread([&] { cache_.Unlink(&buffers_[1]); }).join();
  cache_.ScanNext(&current_);
  EXPECT_EQ(*current_, &buffers_[2]);
}

}  // namespace
