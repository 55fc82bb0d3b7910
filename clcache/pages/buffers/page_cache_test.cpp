/*
 * Exercises the page cache through one request frame and one file of 512-byte pages: what a
 * reclaim pass may free, how far a forced request grows the cache, when a file is dropped, and
 * which page is marked stale. The fixture builds loaded, pinned pages by hand, so a test decides
 * what is reclaimable by dropping the pins or keeping them. Results are read from the statistics
 * words, taken before and after a step, and from the list of removed files. Each test must call
 * create() before it adds pages, since the fixture starts without a cache.
 */
#include "clcache/pages/buffers/page_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "clcache/pages/buffers/page_stack.h"
#include "clcache/pages/l1/l1_cache.h"
#include "clcache/pages/testing/page_driver.h"

namespace {

// The engine's file-list half: records removals and whether the cache-domain mutex was
// held at the time.
class TestBufferManager : public VcdeBufferManager {
 public:
  explicit TestBufferManager(const VcdeBufferEnvironment& environment) : VcdeBufferManager(environment) {}
  // The flag is sticky: one call made with the domain held is enough to fail a later check,
  // however many correct calls follow.
  void lockFileList() override { fileListUnderDomain |= HoldsCacheDomain(); }
  void unlockFileList() override {}
  // Only records the pointer, so the file stays alive and the test can still read its fields after
  // the removal.
  void removeFile(CachedFile* file) override { removed.push_back(file); }
  std::vector<CachedFile*> removed;
  bool fileListUnderDomain = false;
};

class BufferManagerTest : public ::testing::Test {
 protected:
  BufferManagerTest() {
    VcdeClearFrame(*frame_);
    frame_->openFile = file_.get();
    file_->unitsPerPage = 1;
    file_->pageSizeClass = 4;  // 512 bytes
  }
  // Frees the pin blocks taken from the heap, which the frame does not do by itself in this
  // fixture.
  ~BufferManagerTest() override { ReleaseAllPins(*frame_); }

  void create(uint32_t kb = 512) { ASSERT_EQ(manager_.CreatePageCache(kb), 0); }

  // A loaded page held by the frame's pins: 0, or the allocation's status.
  uint16_t addPinnedPage(uint32_t page) {
    // Links header and buffer both ways before pinning, because reclaim reaches the page through
    // the buffer and lookups reach the buffer through the page.
    Pch* buffer = nullptr;
    if (uint16_t status = NewBufferHeader(manager_, *frame_, 1, &buffer); status != 0) return status;
    Lch* header = nullptr;
    EXPECT_EQ(NewPageHeader(manager_, *frame_, page, &header), 0);
    header->buffer = buffer;
    buffer->page = header;
    buffer->pageNumber = page;
    PinBuffer(manager_.pins, *frame_, buffer, nullptr, 0);
    // Must come after PinBuffer, which marks a buffer entering the list as stale. Left set, the
    // flag would make reclaim skip the buffer even once it is unpinned.
    buffer->flags &= uint16_t(~kPchStale);  // loaded
    return 0;
  }
  // Pinned pages until an unforced allocation fails: their count.
  uint32_t fillPinned() {
    // The count doubles as the page number, so pages 0 to n - 1 exist afterwards.
    uint32_t n = 0;
    while (addPinnedPage(n) == 0) ++n;
    return n;
  }
  std::vector<uint32_t> words() {
    std::vector<uint32_t> w(kBufferStatisticsWords);
    GetBufferStatistics(manager_.stats, manager_.level1(), w.data());
    return w;
  }
  // Joins two 32-bit words into one 64-bit counter, low word first: 201 in w[16] and 0 in w[17]
  // give 201.
  static uint64_t at(const std::vector<uint32_t>& w, int i) { return w[i] | uint64_t(w[i + 1]) << 32; }

  RefusingSegments segments_;
  VcdeMemoryTags tags_;
  // Takes the addresses of the two members above, which must therefore be declared before it. The
  // cast makes the shift 64 bits wide, since 16 << 30 does not fit an int.
  TestBufferManager manager_{{&segments_, &tags_, uint64_t(16) << 30}};
  std::unique_ptr<CachedFile> file_ = MakeCachedFile(1, 512);
  std::unique_ptr<VcdeRequestFrame> frame_ = std::make_unique<VcdeRequestFrame>();
};

// An aggressive pass needs 200 empty ones before it and then restarts the count, so 201 failing
// allocations contain exactly one. It lifts only the busy test; a use count above zero still
// protects a buffer, so nothing is released.
TEST_F(BufferManagerTest, PinnedBuffersAreNeverReclaimedAndTheTwoHundredAndFirstEmptyPassIsAggressive) {
  create();
  const uint32_t n = fillPinned();
  ASSERT_GE(n, 500u);
  const auto before = words();
  void* block = nullptr;
  for (int i = 0; i < 201; ++i) ASSERT_EQ(AllocPageMemory(manager_, *frame_, &block, 4), 100);
  const auto after = words();
  auto delta = [&](int i) { return at(after, i) - at(before, i); };
  EXPECT_EQ(delta(16), 201u);
  // Every pass walks the whole list, as no release ever lets it stop early.
  EXPECT_EQ(delta(18), 201u * n);
  EXPECT_EQ(delta(20), 0u);
  EXPECT_EQ(at(after, 22), n);
  EXPECT_EQ(delta(30), 201u);
  EXPECT_EQ(delta(32), 1u);
  // The other trigger, more than 1,000,000 scanned buffers, stays far off: 512 KB hold at most
  // 1024 pages of 512 bytes, so 201 passes scan about 200,000.
  EXPECT_EQ(delta(34), 0u);

  // Unpinned, one pass frees 200 buffers and then serves the allocation.
  ReleaseAllPins(*frame_);
  const uint32_t headers = manager_.pageHeaders();
  ASSERT_EQ(AllocPageMemory(manager_, *frame_, &block, 4), 0);
  const auto freed = words();
  // The allocation is retried when 200 buffers have been examined, counted from the first one
  // released. Here every examined buffer is free to go, so the pass stops after exactly 200
  // releases.
  EXPECT_EQ(at(freed, 20) - at(after, 20), 200u);
  EXPECT_EQ(at(freed, 24), 200u);
  EXPECT_EQ(at(freed, 28) - at(after, 28), 1u);
  EXPECT_EQ(manager_.pageHeaders(), headers - 200);
  EXPECT_EQ(file_->pageCount.load(), headers - 200);
  // The raw block belongs to no buffer header, so the test has to give it back itself.
  manager_.level1()->FreeBuffer(4, block);
  EXPECT_FALSE(manager_.fileListUnderDomain);
}

// Growth is allowed once: 512 KB become 1024 KB, and when those are full as well even a forcing
// request gets 100.
TEST_F(BufferManagerTest, AForcingRequestGrowsTheFullCacheOnceUpToTwiceItsSetting) {
  create();
  fillPinned();
  frame_->force = 1;
  uint16_t status = 0;
  // Numbers from 100000 up cannot collide with the pages of the fill, which number at most 1024.
  for (uint32_t page = 100000; manager_.stats.growths.load() == 0; ++page) {
    status = addPinnedPage(page);
    ASSERT_EQ(status, 0);
  }
  EXPECT_EQ(manager_.level1()->totalBytes(), 1024u * 1024);
  EXPECT_EQ(words()[45], 1u);
  // The bound only keeps a broken limit from looping forever. The 512 KB gained hold 1024 pages of
  // 512 bytes, so the 2000 tries must meet the refusal.
  for (uint32_t page = 200000; status == 0 && page < 202000; ++page) status = addPinnedPage(page);
  EXPECT_EQ(status, 100);
  EXPECT_EQ(words()[45], 1u);
  EXPECT_EQ(manager_.level1()->totalBytes(), 1024u * 1024);
}

TEST_F(BufferManagerTest, DroppingTheLastPageOfAnUnusedFileDropsTheFileOutsideTheCacheDomain) {
  create();
  ASSERT_EQ(addPinnedPage(3), 0);
  ReleaseAllPins(*frame_);
  Lch* header = LookupPage(manager_, *frame_, file_.get(), 3, true);
  ASSERT_NE(header, nullptr);
  // All earlier pins were released, so this one count comes from the lookup, whose last argument
  // was true.
  EXPECT_EQ(header->buffer->useCount.load(), 1);
  header->buffer->useCount = 0;

  file_->activeAflFlag = 0;  // closed: its last page takes it along
  PageFileBumpGeneration(file_.get());  // the lookup finds the page stale and drops it
  EXPECT_EQ(LookupPage(manager_, *frame_, file_.get(), 3, false), nullptr);
  ASSERT_EQ(manager_.removed.size(), 1u);
  EXPECT_EQ(manager_.removed[0], file_.get());
  EXPECT_FALSE(manager_.fileListUnderDomain);
  EXPECT_EQ(manager_.pageHeaders(), 0u);
  EXPECT_EQ(file_->pageCount.load(), 0u);
  EXPECT_EQ(manager_.level1()->GetBuffersInUse(), 0);
  // Header and buffer went back as the file's spares.
  EXPECT_NE(file_->cachedPageHeader, nullptr);
  EXPECT_NE(file_->cachedBufferHeader, nullptr);
}

// Page 2 was pinned last and so sits at the tail of the list. Finding it first in the scan proves
// that FreeBufferMemory moved it.
TEST_F(BufferManagerTest, AReferencedBufferKeepsItsMemoryAndGoesToTheListHead) {
  create();
  ASSERT_EQ(addPinnedPage(1), 0);
  ASSERT_EQ(addPinnedPage(2), 0);
  Lch* second = LookupPage(manager_, *frame_, file_.get(), 2, false);
  Pch* buffer = second->buffer;
  // Set by hand so that the check below can see FreeBufferMemory clear it, although the memory
  // itself stays because of the pin.
  buffer->flags |= kPchKept;
  FreeBufferMemory(manager_, buffer);
  EXPECT_EQ(buffer->flags & kPchKept, 0);
  EXPECT_NE(buffer->block, nullptr);
  Pch** current = nullptr;
  manager_.level1()->ScanBegin(&current);
  EXPECT_EQ(*current, buffer);
  manager_.level1()->ScanEnd(&current);
  ReleaseBuffer(manager_, frame_.get(), buffer);  // still pinned: nothing happens
  EXPECT_EQ(second->buffer, buffer);
}

TEST_F(BufferManagerTest, StartAndStop) {
  EXPECT_EQ(manager_.CreatePageCache(512), 0);
  EXPECT_EQ(manager_.CreatePageCache(512), 101);  // once
  // A value that no growth produced, to show that destroying the cache also resets the statistics.
  manager_.stats.growths = 3;
  manager_.DestroyPageCache();
  EXPECT_EQ(manager_.level1(), nullptr);
  EXPECT_EQ(manager_.stats.growths.load(), 0u);
  // The old cache is gone, so this 101 comes from the refused segment and not from a second start.
  segments_.allowed = 0;
  EXPECT_EQ(manager_.CreatePageCache(512), 101);
}

}  // namespace

namespace {

// Page 2 holds [1, 1] and page 1 holds [2, 2] at change number 2. The windows are disjoint and the
// older one lies below, so page 2 is popped and marked, and page 1 is not pushed either, which
// leaves the stack empty.
TEST_F(BufferManagerTest, PushPageMarksTheOlderPageOfDisjointWindowsStale) {
  create();
  ASSERT_EQ(addPinnedPage(2), 0);
  ASSERT_EQ(addPinnedPage(1), 0);
  Lch* two = LookupPage(manager_, *frame_, file_.get(), 2, false);
  Lch* one = LookupPage(manager_, *frame_, file_.get(), 1, false);
  two->window[0] = two->window[1] = 1;
  one->window[0] = one->window[1] = 2;
  file_->changeNumber = 2;
  ASSERT_EQ(PushPage(manager_, *frame_, two), 0);
  EXPECT_EQ(PushPage(manager_, *frame_, one), kStatusInconsistentPages);
  EXPECT_EQ(two->buffer->flags & kPchStale, kPchStale);
  EXPECT_EQ(one->buffer->flags & kPchStale, 0);
  EXPECT_EQ(frame_->pageStack.depth, 0u);

  // Page 0 reaches to the file's newest change number: [1, 5] overlaps the next page.
  ASSERT_EQ(addPinnedPage(0), 0);
  Lch* control = LookupPage(manager_, *frame_, file_.get(), 0, false);
  control->window[0] = 1;
  control->window[1] = 1;
  // With its own upper end of 1 the control page would end before page 1's window [4, 4] and be
  // judged stale. Reaching to 5 instead, it overlaps.
  file_->changeNumber = 5;
  one->window[0] = one->window[1] = 4;
  ASSERT_EQ(PushPage(manager_, *frame_, control), 0);
  EXPECT_EQ(frame_->pageStack.entries[0].high, 5u);
  EXPECT_EQ(PushPage(manager_, *frame_, one), 0);
}

}  // namespace
