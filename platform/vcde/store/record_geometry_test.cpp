/*
 * Checks the slot arithmetic against figures worked by hand: first the header, slot length and
 * slots per page that a specification yields, then the conversion of slots to positions and back.
 * The edges get their own cases: a page too small for one slot, the last page that 32 bits can
 * address, and positions that name no slot.
 */
#include "platform/vcde/store/record_geometry.h"

#include <gtest/gtest.h>

#include "platform/vcde/store/testing/spec_maker.h"

namespace vcde::store {
namespace {

using testing::keySegment;
using testing::makeSpec;

using Position = RecordGeometry::Position;

FileSpec plain(uint16_t recordLength, uint16_t pageSize, uint8_t version) {
  FileSpec spec = makeSpec(recordLength, pageSize, {});
  spec.version = version;
  return spec;
}

TEST(RecordGeometryTest, TheWorkedExample) {
  // L is 2 + 97 = 99 and R is (512 - 6) / 99 = 5, so slot 0 opens page 1 at 512 + 6 and slot 5
  // opens page 2 at 1024 + 6.
  RecordGeometry geometry(plain(97, 512, 0x60));
  EXPECT_EQ(geometry.headerBytes(), 6u);
  EXPECT_EQ(geometry.slotLength(), 99u);
  EXPECT_EQ(geometry.slotsPerPage(), 5u);
  Position position;
  ASSERT_TRUE(geometry.positionOf(0, &position));
  EXPECT_EQ(position, (Position{0x00, 0x00, 0x06, 0x02}));  // 518
  ASSERT_TRUE(geometry.positionOf(5, &position));
  EXPECT_EQ(position, (Position{0x00, 0x00, 0x06, 0x04}));  // 1030
  // Starts at a wrong value, so the check below passes only if slotOf writes its result.
  RecordAddress slot = 99;
  ASSERT_TRUE(geometry.slotOf(Position{0x00, 0x00, 0x06, 0x04}, &slot));
  EXPECT_EQ(slot, 5u);
}

TEST(RecordGeometryTest, SlotLengthsFollowTheFileFlagsKeysAndVersion) {
  struct Case {
    const char* what;
    FileSpec spec;
    uint32_t header, length;
  };
  // Takes the specification by value, so each case changes its own copy.
  auto with = [](FileSpec spec, uint16_t flags, uint8_t reserved = 0) {
    spec.fileFlags = flags;
    spec.reservedDuplicatePointers = reserved;
    return spec;
  };
  // The three keys together add a single 8-byte pointer: 2 + 40 + 8 = 50.
  FileSpec keyed = makeSpec(40, 1024,
                            {{keySegment(1, 4, kKeyTypeInteger)},
                             {keySegment(5, 4, kKeyTypeInteger, kSegmentMoreSegments), keySegment(9, 2, kKeyTypeInteger)},
                             {keySegment(11, 2, kKeyTypeInteger, 0x0080)}},
                            {false, true, true});
  FileSpec keyed95 = keyed;
  keyed95.version = 0x95;
  const Case cases[] = {
      {"fixed 0x60", plain(40, 1024, 0x60), 6, 42},
      {"fixed 0x80", plain(40, 1024, 0x80), 8, 42},
      {"fixed 0x94", plain(40, 1024, 0x94), 8, 42},
      {"fixed 0x95", plain(40, 1024, 0x95), 10, 42},
      {"variable 0x60", with(plain(40, 1024, 0x60), kFileVariableRecords), 6, 46},
      {"variable 0x80", with(plain(40, 1024, 0x80), kFileVariableRecords), 8, 48},
      {"variable, blank truncation", with(plain(40, 1024, 0x60), kFileVariableRecords | kFileBlankTruncation), 6, 48},
      {"blank truncation alone", with(plain(40, 1024, 0x60), kFileBlankTruncation), 6, 42},
      {"compressed 0x60", with(plain(4000, 1024, 0x60), kFileCompressed | kFileVariableRecords), 6, 7},
      {"compressed 0x95", with(plain(4000, 1024, 0x95), kFileCompressed), 10, 9},
      {"reserved pointers", with(plain(40, 1024, 0x60), 0, 3), 6, 66},
      // One key with duplicates and one with 0x0080: only the first takes a pointer.
      {"duplicate keys", keyed, 6, 50},
      {"duplicate keys 0x95", keyed95, 10, 50},
  };
  for (const Case& c : cases) {
    RecordGeometry geometry(c.spec);
    EXPECT_EQ(geometry.headerBytes(), c.header) << c.what;
    EXPECT_EQ(geometry.slotLength(), c.length) << c.what;
    EXPECT_EQ(geometry.slotsPerPage(), (1024 - c.header) / c.length) << c.what;
  }
  // The slot needs 2 + 1020 bytes but the page has 1024 - 6 left, so the division gives 0.
  EXPECT_EQ(RecordGeometry(plain(1020, 1024, 0x60)).slotsPerPage(), 0u) << "1022 bytes in 1018";
}

TEST(RecordGeometryTest, EverySlotMapsToItsPositionAndBack) {
  RecordGeometry geometry(plain(97, 512, 0x95));  // H 10, L 99, R 5
  // Slots 4 and 5 lie on either side of a page boundary; 999 and 123457 have positions above
  // 65535, so both halves carry data.
  for (RecordAddress slot : {0u, 1u, 4u, 5u, 6u, 999u, 123457u}) {
    Position position;
    ASSERT_TRUE(geometry.positionOf(slot, &position));
    RecordAddress back = 0;
    ASSERT_TRUE(geometry.slotOf(position, &back)) << slot;
    EXPECT_EQ(back, slot);
  }
  // Pages past 2^32 bytes have no position.
  Position position;
  // Page 8388607 is the last that starts below 2^32: its first slot lies at 4294966794. The first
  // slot of the next page would lie at 2^32 + 10.
  EXPECT_TRUE(geometry.positionOf(RecordAddress((UINT32_MAX / 512 - 1) * 5), &position));
  EXPECT_FALSE(geometry.positionOf(RecordAddress((UINT32_MAX / 512) * 5), &position));
}

TEST(RecordGeometryTest, AddressesBetweenSlotsOnPageZeroOrBehindTheLastSlotNameNone) {
  RecordGeometry geometry(plain(97, 512, 0x60));  // slots at 6, 105, 204, 303, 402
  // Lays the bytes out by hand, high half first and each half low byte first, so that slotOf is
  // tested without relying on positionOf.
  auto at = [](uint32_t value) {
    return Position{uint8_t(value >> 16), uint8_t(value >> 24), uint8_t(value), uint8_t(value >> 8)};
  };
  RecordAddress slot = 0;
  // In turn: two slot offsets on page 0, a byte inside the header, one past slot 0, one before
  // slot 1, the place a sixth slot would take, the last byte of page 1 and the start of page 2's
  // header.
  for (uint32_t value : {6u, 105u, 512u + 5, 512u + 7, 512u + 104, 512u + 501, 1023u, 1024u}) {
    EXPECT_FALSE(geometry.slotOf(at(value), &slot)) << value;
  }
  ASSERT_TRUE(geometry.slotOf(at(512 + 402), &slot));
  EXPECT_EQ(slot, 4u);
  // Page 70000 at offset 105 is index 1, hence slot 69999 x 5 + 1 = 349996.
  ASSERT_TRUE(geometry.slotOf(at(70000 * 512 + 105), &slot));
  EXPECT_EQ(slot, (70000u - 1) * 5 + 1) << "the high half carries the page";
}

}  // namespace
}  // namespace vcde::store
