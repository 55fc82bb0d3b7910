/*
 * Tests how pins fill, reuse and release slots, and what pinning does to the level-1 list. Most
 * tests leave the environment without a list, so only slots and use counts move; the last one
 * connects a real cache through the page driver. Setting failBlocks holds a request to the eight
 * slots of its frame, which makes the reuse rules visible with few buffers.
 */
#include "clcache/pages/buffers/pin_list.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "clcache/pages/page_headers.h"
#include "clcache/pages/testing/page_driver.h"

namespace {

class PinListTest : public ::testing::Test {
 protected:
  PinListTest() { VcdeClearFrame(*frame_); }
  // Runs before the members are destroyed, so the buffers whose counts it lowers still exist.
  ~PinListTest() override { ReleaseAllPins(*frame_); }

  // Counts the frame's own block too, so the result is at least 1.
  int blocks() const {
    int n = 0;
    for (const VcdePinBlock* block = &frame_->pins; block; block = block->next) ++n;
    return n;
  }

  std::unique_ptr<VcdeRequestFrame> frame_ = std::make_unique<VcdeRequestFrame>();
  VcdePinEnvironment environment_;
  std::array<Pch, 10> buffers_;
};

TEST_F(PinListTest, ANinthBufferTakesASecondBlockAndReleaseFreesIt) {
  for (int i = 0; i < 9; ++i) ASSERT_EQ(PinBuffer(environment_, *frame_, &buffers_[i], nullptr, 0), 0);
  EXPECT_EQ(blocks(), 2);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(buffers_[i].useCount.load(), 1) << i;
  ReleaseAllPins(*frame_);
  EXPECT_EQ(blocks(), 1);
  // Covers all ten buffers, including the tenth, which was never pinned.
  for (const Pch& buffer : buffers_) EXPECT_EQ(buffer.useCount.load(), 0);
}

// Counted from the first pin, buffers 0 to 7 get the numbers 1 to 8, and pinning buffer 0 again
// raises it to 9. Buffer 1 then has the lowest number, 2, and gives its slot to buffer 8.
TEST_F(PinListTest, WithoutABlockTheLeastRecentlyPinnedSlotIsReused) {
  environment_.failBlocks = true;
  for (int i = 0; i < 8; ++i) ASSERT_EQ(PinBuffer(environment_, *frame_, &buffers_[i], nullptr, 0), 0);
  PinBuffer(environment_, *frame_, &buffers_[0], nullptr, 0);  // buffer 1 is now the oldest
  VcdePinSlot* slot = nullptr;
  ASSERT_EQ(PinBuffer(environment_, *frame_, &buffers_[8], &slot, 0), 0);
  EXPECT_EQ(blocks(), 1);
  EXPECT_EQ(slot->buffer, &buffers_[8]);
  EXPECT_EQ(buffers_[1].useCount.load(), 0);
  EXPECT_EQ(buffers_[0].useCount.load(), 1);
  EXPECT_EQ(buffers_[8].useCount.load(), 1);
}

// Buffer 0 was pinned first and would be the oldest, but its slot is skipped and buffer 1 goes
// instead. With all eight slots kept and no further block to be had, a ninth pin fails.
TEST_F(PinListTest, KeptSlotsAreNeverReused) {
  environment_.failBlocks = true;
  for (int i = 0; i < 8; ++i) ASSERT_EQ(PinBuffer(environment_, *frame_, &buffers_[i], nullptr, i == 0 ? kPinToEnd : 0), 0);
  // Pinning the kept buffer again does not make its slot reusable.
  PinBuffer(environment_, *frame_, &buffers_[0], nullptr, 0);
  ASSERT_EQ(PinBuffer(environment_, *frame_, &buffers_[8], nullptr, 0), 0);
  EXPECT_EQ(buffers_[0].useCount.load(), 1);
  EXPECT_EQ(buffers_[1].useCount.load(), 0);

  VcdeClearFrame(*frame_);
  // Back to zero, so that the counts checked below come only from the pins that follow.
  for (auto& buffer : buffers_) buffer.useCount = 0;
  for (int i = 0; i < 8; ++i) ASSERT_EQ(PinBuffer(environment_, *frame_, &buffers_[i], nullptr, kPinToEnd), 0);
  EXPECT_EQ(PinBuffer(environment_, *frame_, &buffers_[8], nullptr, 0), 100);
  // The refusal comes before the count is raised, so a failed pin leaves nothing to undo.
  EXPECT_EQ(buffers_[8].useCount.load(), 0);
}

TEST_F(PinListTest, ABufferPinnedTwiceCountsOnceAndUnpinDropsIt) {
  ASSERT_EQ(PinBuffer(environment_, *frame_, &buffers_[0], nullptr, 0), 0);
  ASSERT_EQ(PinBuffer(environment_, *frame_, &buffers_[1], nullptr, 0), 0);
  UnpinBuffer(*frame_, &buffers_[1]);
  // Buffer 1 has left a free slot behind. The search must still find buffer 0 in its old slot and
  // not take the hole, or the count would become 2.
  ASSERT_EQ(PinBuffer(environment_, *frame_, &buffers_[0], nullptr, 0), 0);
  EXPECT_EQ(buffers_[0].useCount.load(), 1);
  EXPECT_EQ(buffers_[1].useCount.load(), 0);
  UnpinBuffer(*frame_, &buffers_[0]);
  EXPECT_EQ(buffers_[0].useCount.load(), 0);
  UnpinBuffer(*frame_, &buffers_[0]);  // not pinned any more: no change
  EXPECT_EQ(buffers_[0].useCount.load(), 0);
}

// The list is ordered by use, so pinning the first page moves it behind the second. A buffer new
// to the list gets the stale and identity marks, while one already cached keeps its flags.
TEST_F(PinListTest, PinningMovesACachedBufferToTheListTailAndMarksANewOne) {
  PageDriver driver(512);
  environment_.level1 = &driver.level1();
  auto file = MakeCachedFile(1, 512);
  std::vector<uint8_t> image(512, 7);
  Lch* first = driver.addPage(file.get(), 1, image);
  Lch* second = driver.addPage(file.get(), 2, image);

  ASSERT_EQ(PinBuffer(environment_, *frame_, first->buffer, nullptr, 0), 0);
  Pch** cursor = nullptr;
  driver.level1().ScanBegin(&cursor);
  EXPECT_EQ(*cursor, second->buffer);  // the least recently used end
  driver.level1().ScanEnd(&cursor);
  EXPECT_EQ(first->buffer->flags & (kPchStale | kPchCheckIdentity), 0);

  Pch fresh, listed;
  // This flag keeps the buffer out of the level-1 list altogether, so pinning it only takes a
  // slot.
  listed.flags = kPchListed;
  ASSERT_EQ(PinBuffer(environment_, *frame_, &fresh, nullptr, 0), 0);
  ASSERT_EQ(PinBuffer(environment_, *frame_, &listed, nullptr, 0), 0);
  EXPECT_EQ(fresh.flags & (kPchStale | kPchCheckIdentity | kPchInList), kPchStale | kPchCheckIdentity | kPchInList);
  EXPECT_EQ(listed.flags & kPchInList, 0);
  // The buffer is a local variable, so it must leave the list before it goes out of scope.
  driver.level1().Unlink(&fresh);
  // Cannot wait for the fixture's destructor: by then `fresh` and `listed` are gone, and the slots
  // would still point at them.
  ReleaseAllPins(*frame_);
  driver.dropPage(first);
  driver.dropPage(second);
}

}  // namespace
