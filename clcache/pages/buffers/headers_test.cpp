/*
 * Checks that header tracking, the memory tags and a file's spare slots agree as headers are
 * taken, given back and freed. The failHeaders seam shows when a header came from the spare and
 * not from the heap.
 */
#include "clcache/pages/buffers/headers.h"

#include <gtest/gtest.h>

#include <vector>

#include "clcache/pages/testing/page_driver.h"
#include "clcache/support/messages/memory_tags.h"

namespace {

class HeaderTrackingTest : public ::testing::Test {
 protected:
  // Registering a known name again is relied on to return the tag that the tracking object already
  // uses.
  uint32_t tag(const char* name) { return tags_.registerTag(name); }

  // Declared before the tracking object, so it is destroyed after it: freeing the last headers
  // still subtracts from these tags.
  VcdeMemoryTags tags_;
  VcdeHeaderTracking tracking_{&tags_};
  std::unique_ptr<CachedFile> file_ = MakeCachedFile(1, 512);
};

TEST_F(HeaderTrackingTest, TheTrackerCountsEachHeaderMade) {
  ASSERT_TRUE(tracking_.ready());
  std::vector<Lch*> made;
  for (int i = 0; i < 5; ++i) made.push_back(tracking_.takeLch(file_.get()));
  Pch* buffer = tracking_.takePch(file_.get());
  EXPECT_EQ(tags_.count(tag("Lch")), 5u);
  EXPECT_EQ(tags_.total(tag("Lch")), 5u * 112);
  EXPECT_EQ(tags_.total(tag("Pch")), 100u);
  EXPECT_EQ(tracking_.lchCount(), 5u);

  for (Lch* header : made) tracking_.giveLch(file_.get(), header);  // the first stays as the spare
  tracking_.givePch(file_.get(), buffer);
  EXPECT_EQ(file_->cachedPageHeader, made[0]);
  // Of five headers given back, one fills the slot and four are freed.
  EXPECT_EQ(tags_.count(tag("Lch")), 1u);
  EXPECT_EQ(tracking_.pchCount(), 1u);

  tracking_.freeAll();
  // freeAll deleted both spares, so the file's pointers to them are cleared by hand.
  file_->cachedPageHeader = file_->cachedBufferHeader = nullptr;
  EXPECT_EQ(tags_.total(tag("Lch")), 0u);
  EXPECT_EQ(tags_.total(tag("Pch")), 0u);
  EXPECT_EQ(tracking_.lchCount() + tracking_.pchCount(), 0u);
}

TEST_F(HeaderTrackingTest, TheSpareComesBackClearedWithoutTheHeap) {
  Pch* buffer = tracking_.takePch(file_.get());
  // Made second, it heads the list and the first buffer's trackPrevious points at it, a link that
  // clearing must keep.
  Pch* other = tracking_.takePch(nullptr);
  buffer->flags = kPchStale | kPchKept;
  buffer->useCount = 3;
  buffer->pageNumber = 9;
  tracking_.givePch(file_.get(), buffer);
  tracking_.failHeaders = true;
  Pch* again = tracking_.takePch(file_.get());
  EXPECT_EQ(again, buffer);
  EXPECT_EQ(again->flags, 0);
  EXPECT_EQ(again->useCount.load(), 0);
  EXPECT_EQ(again->pageNumber, 0u);
  EXPECT_EQ(file_->cachedBufferHeader, nullptr);
  EXPECT_EQ(tracking_.takePch(file_.get()), nullptr);  // no spare, no heap
  EXPECT_EQ(tracking_.pchCount(), 2u);
  // The reused header is still tracked: freeing the others leaves the list whole.
  tracking_.givePch(nullptr, other);
  tracking_.givePch(nullptr, again);
  EXPECT_EQ(tracking_.pchCount(), 0u);
}

}  // namespace
