// The accessors against hand-made bytes and against the index pages the engine's
// projector renders for the fixture file G1 at each index layout.
#include "clcache/files/format/format_accessors.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/vcde/projector/testing/file_builder.h"

namespace {

TEST(FormatAccessors, PageSizeIndexAndSize) {
  // The loop runs only while the size is above 32, so 1 and 32 give index 0 without a pass, while
  // 33 takes one integer halving to 16 and gives 1.
  const std::pair<uint32_t, uint32_t> cases[] = {{32, 0}, {33, 1}, {512, 4}, {4096, 7}, {65536, 11}, {1, 0}};
  for (auto [size, index] : cases) EXPECT_EQ(VcdePageSizeIndex(size), index) << size;
  EXPECT_EQ(VcdePageSizeOf(0), 32u);
  EXPECT_EQ(VcdePageSizeOf(7), 4096u);
  EXPECT_EQ(VcdePageSizeOf(11), 65536u);
  EXPECT_EQ(VcdePageSizeOf(12), 0u);
}

TEST(FormatAccessors, EntryPointerByVersion) {
  // One buffer serves all the cases, and the fields at 8, 10 and 12 overlap, so each value is read
  // back before the next write lands on it.
  std::array<uint8_t, 16> entry{};
  // Below 0x800: the stored word with high half h = 0xAB12 and low half l = 0x3456.
  clcache::format::putU32(entry.data() + 8, 0xAB123456);
  // Exchanging the halves gives 0x3456AB12, and the cut to 24 bits leaves 0x56AB12.
  EXPECT_EQ(VcdeEntryPointer(entry.data(), 0x700), (0x3456u << 16 | 0xAB12u) & 0xFFFFFF);
  clcache::format::putU32(entry.data() + 8, 0xFFFFFFFF);
  // The all-ones test comes before the mask; masked first, this would come out as page 0xFFFFFF
  // and no longer equal kNoPage.
  EXPECT_EQ(VcdeEntryPointer(entry.data(), 0x620), 0xFFFFFFFFu);
  clcache::format::putU32(entry.data() + 10, 0x01020304);
  EXPECT_EQ(VcdeEntryPointer(entry.data(), 0x900), 0x01020304u);
  clcache::format::putU32(entry.data() + 12, 0x0A0B0C0D);
  EXPECT_EQ(VcdeEntryPointer(entry.data(), 0x950), 0x0A0B0C0Du);
}

TEST(FormatAccessors, SegmentsAndTheirPageField) {
  std::array<uint8_t, 72> descriptors{};
  EXPECT_EQ(VcdeSegmentAt(2, descriptors.data(), 0x700), descriptors.data() + 60);
  EXPECT_EQ(VcdeSegmentAt(1, descriptors.data(), 0x800), descriptors.data() + 36);
  VcdeStoreSegmentPage(0x123456, descriptors.data(), 0x700);
  EXPECT_EQ(descriptors[25], 0x12);
  EXPECT_EQ(descriptors[26], 0x56);
  EXPECT_EQ(descriptors[27], 0x34);
  // From 0x800 the low three bytes run upward from 25 and the top byte sits apart at 31, so a page
  // above 24 bits fits.
  VcdeStoreSegmentPage(0x89123456, descriptors.data() + 36, 0x950);
  EXPECT_EQ(descriptors[36 + 25], 0x56);
  EXPECT_EQ(descriptors[36 + 26], 0x34);
  EXPECT_EQ(descriptors[36 + 27], 0x12);
  EXPECT_EQ(descriptors[36 + 31], 0x89);
}

TEST(FormatAccessors, PopIndexPath) {
  VcdeCursor cursor{};
  VcdeRequestFrame frame;
  VcdeClearFrame(frame);
  frame.workCursor = &cursor;
  std::array<uint8_t, 128> block{};
  VcdePositionBlock view(block.data());
  view.setPathDepth(2);
  view.setPathPage(0, 40);
  view.setPathPage(1, 41);
  // The cursor's copy of the block begins at kMarker, while the view's offsets count from the
  // start of the block.
  std::memcpy(cursor.position, block.data() + VcdePositionBlock::kMarker, VcdeCursor::kPositionSize);
  uint32_t page = 0;
  // A pop lowers the depth before it reads: 2 becomes 1 and yields slot 1, then 1 becomes 0 and
  // yields slot 0.
  EXPECT_EQ(VcdePopIndexPath(&frame, &page), 0);
  EXPECT_EQ(page, 41u);
  EXPECT_EQ(VcdePopIndexPath(&frame, &page), 0);
  EXPECT_EQ(page, 40u);
  EXPECT_EQ(VcdePopIndexPath(&frame, &page), 19);  // depth 0: no upper level
  EXPECT_EQ(VcdePopIndexPath(&frame, &page), 19);
  // Copied back because the view reads the block, not the cursor. The failed pops do not write the
  // page, so it still holds 40.
  std::memcpy(block.data() + VcdePositionBlock::kMarker, cursor.position, VcdeCursor::kPositionSize);
  EXPECT_EQ(view.pathDepth(), -1);
  EXPECT_EQ(page, 40u);
}

// G1: ids 1..10 under key 0 (the u32 id): one index page holding ten entries.
TEST(FormatAccessors, AgreeWithRenderedIndexPages) {
  for (uint8_t versionByte : {uint8_t(0x70), uint8_t(0x90), uint8_t(0x95)}) {
    SCOPED_TRACE(int(versionByte));
    vcde::projector::testing::FileBuilder builder;
    builder.version(versionByte).pageSize(versionByte == 0x70 ? 512 : 4096).recordLength(8).exactDataRegion().key(0, {{1, 4, 0x0100, 1, 0}});
    for (uint32_t id = 1; id <= 10; ++id) {
      std::vector<uint8_t> record = {uint8_t(id), 0, 0, 0};
      record.resize(8, id % 2 ? 'A' : 'B');
      builder.record(id - 1, record);
    }
    auto result = builder.render();
    ASSERT_EQ(result.status, 0) << result.reason;
    std::vector<uint8_t> page = result.rendering.pages.back();
    uint16_t v = uint16_t(versionByte) << 4;
    // Written out as numbers so that the check does not lean on indexHeaderBytes, which
    // VcdeFirstEntry itself calls.
    size_t first = versionByte == 0x70 ? 12 : versionByte == 0x90 ? 14 : 16;
    EXPECT_EQ(VcdeFirstEntry(v, page.data()), page.data() + first);
    EXPECT_EQ(VcdeEntryCount(v, page.data(), 0xABCD0000), 0xABCD000Au);
    // A 4-byte child and the 4-byte key put the address at 8, where the accessor looks for 0x700;
    // 518 is 1 x 512 plus the 6-byte data header.
    if (versionByte == 0x70) {
      // The first entry's address: slot 0 of data page 1 at P 512 (518).
      EXPECT_EQ(VcdeEntryPointer(VcdeFirstEntry(v, page.data()), v), 518u);
    }
  }
}

}  // namespace
