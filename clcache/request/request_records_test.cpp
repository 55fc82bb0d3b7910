// The position block's offsets through its accessors, the refusal of reads and writes
// past the block, and the records' layouts that other code copies as runs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "clcache/request/cursor_record.h"
#include "clcache/request/position_block.h"
#include "clcache/request/request_frame.h"
#include "clcache/request/status.h"

namespace {

using Block = VcdePositionBlock;

// Writes a distinct value through each fixed accessor, then checks the bytes at the
// offset, that no other byte changed, and that the getter reads the value back.
struct FieldCase {
  // The half-open range from offset to offset + width is what the setter may change; bytes outside
  // it must keep their fill.
  size_t offset;
  size_t width;
  void (*write)(Block&);
  // Getters of several widths widen to uint64_t so one comparison serves every row. The signed
  // ones pass through uint16_t first: key number -2 would otherwise sign-extend to
  // 0xFFFFFFFFFFFFFFFE instead of 0xFFFE.
  uint64_t (*read)(const Block&);
  uint64_t value;
};

// No value contains the fill byte 0x5A, so a setter that skips a byte is noticed. Path pages are
// tested at both ends of their array: page 7 sits at 57 + 7 * 4 = 85.
const FieldCase kFields[] = {
    {0, 4, [](Block& b) { b.setServerWord(0x11223344); }, [](const Block& b) -> uint64_t { return b.serverWord(); }, 0x11223344},
    {26, 4, [](Block& b) { b.setSystemData1(0xA1A2A3A4); }, [](const Block& b) -> uint64_t { return b.systemData1(); }, 0xA1A2A3A4},
    {30, 4, [](Block& b) { b.setSystemData2(0xB1B2B3B4); }, [](const Block& b) -> uint64_t { return b.systemData2(); }, 0xB1B2B3B4},
    {34, 1, [](Block& b) { b.setSystemDataValid(1); }, [](const Block& b) -> uint64_t { return b.systemDataValid(); }, 1},
    {38, 1, [](Block& b) { b.setMarker(0xCB); }, [](const Block& b) -> uint64_t { return b.marker(); }, 0xCB},
    {39, 2, [](Block& b) { b.setLastOperation(0x0506); }, [](const Block& b) -> uint64_t { return b.lastOperation(); }, 0x0506},
    {41, 4, [](Block& b) { b.setCurrentRecord(0xC1C2C3C4); }, [](const Block& b) -> uint64_t { return b.currentRecord(); }, 0xC1C2C3C4},
    {45, 4, [](Block& b) { b.setPreviousDuplicate(0xD1D2D3D4); }, [](const Block& b) -> uint64_t { return b.previousDuplicate(); }, 0xD1D2D3D4},
    {49, 4, [](Block& b) { b.setNextDuplicate(0xE1E2E3E4); }, [](const Block& b) -> uint64_t { return b.nextDuplicate(); }, 0xE1E2E3E4},
    {53, 2, [](Block& b) { b.setKeyNumber(-2); }, [](const Block& b) -> uint64_t { return uint16_t(b.keyNumber()); }, 0xFFFE},
    {55, 2, [](Block& b) { b.setPathDepth(7); }, [](const Block& b) -> uint64_t { return uint16_t(b.pathDepth()); }, 7},
    {57, 4, [](Block& b) { b.setPathPage(0, 0x01020304); }, [](const Block& b) -> uint64_t { return b.pathPage(0); }, 0x01020304},
    {85, 4, [](Block& b) { b.setPathPage(7, 0x05060708); }, [](const Block& b) -> uint64_t { return b.pathPage(7); }, 0x05060708},
    {90, 4, [](Block& b) { b.setCursorHandle(0xFFFFFFFF); }, [](const Block& b) -> uint64_t { return b.cursorHandle(); }, 0xFFFFFFFF},
    {94, 4, [](Block& b) { b.setPhysicalPosition(0x0A0B0C0D); }, [](const Block& b) -> uint64_t { return b.physicalPosition(); }, 0x0A0B0C0D},
    {100, 2, [](Block& b) { b.setRecordWord(0x7788); }, [](const Block& b) -> uint64_t { return b.recordWord(); }, 0x7788},
    {121, 1, [](Block& b) { b.setReturnedKeyLength(200); }, [](const Block& b) -> uint64_t { return b.returnedKeyLength(); }, 200},
    {122, 2, [](Block& b) { b.setTransactionCode(0x1234); }, [](const Block& b) -> uint64_t { return b.transactionCode(); }, 0x1234},
    {124, 2, [](Block& b) { b.setClearedWord(0x9999); }, [](const Block& b) -> uint64_t { return b.clearedWord(); }, 0x9999},
};

TEST(PositionBlock, EachOffsetRoundTripsAndTouchesOnlyItsBytes) {
  for (const FieldCase& field : kFields) {
    SCOPED_TRACE(field.offset);
    std::array<uint8_t, 128> bytes;
    // A nonzero fill also catches zeros: path depth 7 must store 07 00, and its high byte would go
    // unchecked in a zeroed block.
    bytes.fill(0x5A);
    Block block(bytes.data());
    field.write(block);
    EXPECT_EQ(field.read(block), field.value);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i >= field.offset && i < field.offset + field.width) {
        // For offset 39 and value 0x0506, byte 39 must hold 0x06 and byte 40 must hold 0x05.
        EXPECT_EQ(bytes[i], uint8_t(field.value >> (8 * (i - field.offset)))) << i;  // little-endian
      } else {
        EXPECT_EQ(bytes[i], 0x5A) << i;
      }
    }
  }
}

// A call that get's constraints reject makes this false instead of stopping the build. A
// static_assert inside get's body would not turn it false, so the bound has to stay part of the
// declaration.
template <size_t Offset, class T>
constexpr bool canGet = requires(Block b) { b.get<Offset, T>(); };
// T is deduced from the argument, so the width under test is that of v's type.
template <size_t Offset, class T>
constexpr bool canSet = requires(Block b, T v) { b.set<Offset>(v); };

TEST(PositionBlock, FixedAccessPastTheBlockDoesNotCompile) {
  // The last fits: 124 + 4 and 127 + 1 both end exactly at 128.
  static_assert(canGet<124, uint32_t> && canSet<127, uint8_t>);
  // Each of these would end at 129, one byte past the block.
  static_assert(!canGet<125, uint32_t> && !canSet<128, uint8_t> && !canSet<127, uint16_t>);
}

TEST(PositionBlock, CheckedFormRefusesWhatLeavesTheBlock) {
  std::array<uint8_t, 128> bytes{};
  Block block(bytes.data());
  uint32_t value = 0xDEADBEEF;
  EXPECT_TRUE(block.writeChecked(124, &value, 4));
  EXPECT_FALSE(block.writeChecked(125, &value, 4));
  // A zero length does not excuse a start beyond the end: 129 is already greater than 128.
  EXPECT_FALSE(block.writeChecked(129, &value, 0));
  // 1 + SIZE_MAX wraps to 0, which a bound test on the plain sum would accept.
  EXPECT_FALSE(block.writeChecked(1, &value, SIZE_MAX));  // the sum would wrap
  uint32_t read = 0;
  // 126 + 4 is 130, so the read is refused and must leave the destination as it was.
  EXPECT_FALSE(block.readChecked(126, &read, 4));
  EXPECT_EQ(read, 0u);
  // Getting the first value back also shows that the refused write at 125 changed nothing in bytes
  // 124 to 127.
  EXPECT_TRUE(block.readChecked(124, &read, 4));
  EXPECT_EQ(read, 0xDEADBEEF);
  // Valid indices are 0 to 7. Page 8 would start at 57 + 8 * 4 = 89 and run into the cursor handle
  // at 90, so the setter answers false and the getter 0.
  EXPECT_FALSE(block.setPathPage(8, 1));
  EXPECT_EQ(block.pathPage(8), 0u);
}

TEST(CursorRecord, PositionPartMirrorsBlockBytes38To127) {
  std::array<uint8_t, 128> bytes{};
  Block block(bytes.data());
  block.setMarker(Block::kOpenMarker);
  block.setCursorHandle(77);
  block.setRecordWord(5);
  VcdeCursor cursor{};
  // One copy moves the whole run, so the position part must keep the block's field order without
  // gaps: block byte n lands at index n - 38, the cursor handle at 52 and the record word at 62.
  std::memcpy(cursor.position, bytes.data() + Block::kMarker, VcdeCursor::kPositionSize);
  EXPECT_EQ(cursor.position[0], Block::kOpenMarker);
  // Only the saved run is put back and the first 38 bytes stay zero, so isOpen must not depend on
  // them.
  std::array<uint8_t, 128> back{};
  std::memcpy(back.data() + Block::kMarker, cursor.position, VcdeCursor::kPositionSize);
  Block view(back.data());
  EXPECT_TRUE(view.isOpen());
  EXPECT_EQ(view.cursorHandle(), 77u);
  EXPECT_EQ(view.recordWord(), 5u);
}

TEST(RequestFrame, ClearingKeepsTheTextBuffersButTheirFirstUnit) {
  VcdeRequestFrame frame;
  // Filling every byte with 0x77 makes an untouched 16-bit text unit read 0x7777, which tells kept
  // units from cleared ones.
  std::memset(&frame, 0x77, sizeof frame);
  VcdeClearFrame(frame);
  EXPECT_EQ(frame.status, 0);
  EXPECT_EQ(frame.client, nullptr);
  EXPECT_EQ(frame.systemData[39], 0);
  EXPECT_EQ(frame.clientName[0], 0);
  // Only the first unit is zeroed, which already makes the text empty; the units after it keep
  // their old content.
  EXPECT_EQ(frame.clientName[1], 0x7777);
  EXPECT_EQ(frame.tableName[0], 0);
  EXPECT_EQ(frame.tableName[255], 0x7777);
}

TEST(Status, RetryAndInternalValues) {
  // As 16 bits, -67 is 65536 - 67 = 65469, or 0xFFBD.
  EXPECT_EQ(VcdeStatusValue(VcdeStatus::kDeadlockRetry), uint16_t(-67));
  EXPECT_EQ(VcdeStatusValue(VcdeStatus::kPageBusy), 167);
  EXPECT_EQ(VcdeStatusValue(VcdeStatus::kNoServerOpen), 3012);
}

}  // namespace
