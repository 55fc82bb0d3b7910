// Ops 44 and 45 through the dispatcher: key order by ranks, the long form, physical
// order over a file with freed slots.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::bytesOf;
using testing::nameOf;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLength = 16;

// u16 id at 0 and u16 value at 2 (key 0, unique).
Bytes row(uint16_t id, uint16_t value) {
  Bytes r(kLength, 0);
  wire::putU16(r.data(), id);
  wire::putU16(r.data() + 2, value);
  return r;
}

Bytes shortForm(uint16_t value) {
  Bytes b(4, 0);
  wire::putU16(b.data(), value);
  return b;
}

Bytes longForm(uint32_t value, uint32_t denominator) {
  Bytes b(12, 0);
  wire::putU32(b.data(), value);
  std::memcpy(b.data() + 4, "ExPc", 4);
  wire::putU32(b.data() + 8, denominator);
  return b;
}

class PercentageOperationsTest : public testing::DispatcherHarness {
 protected:
  // `records` rows whose values 10 x id run in reverse of their slots.
  void make(uint16_t records) {
    store::FileSpec spec =
        store::testing::makeSpec(kLength, 512, {{store::testing::keySegment(3, 2, store::kKeyTypeUnsignedBinary)}});
    ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\p.dat")).status, 0);
    Answer a = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\p.dat"));
    ASSERT_EQ(a.status, 0);
    pos_ = a.block.positionBlock;
    for (uint16_t id = 0; id < records; ++id) ASSERT_EQ(op(2, -1, row(id, uint16_t(10 * (records - id)))).status, 0);
  }
  Answer op(uint32_t code, int32_t key = 0, Bytes data = {}, Bytes keyBytes = {}) {
    return call(code, key, pos_, std::move(data), kLength, std::move(keyBytes));
  }
  static uint16_t idOf(const Answer& a) { return wire::getU16(a.block.data.data()); }
  // The u32 a find answers.
  static uint32_t answerOf(const Answer& a) { return wire::getU32(a.block.data.data()); }

  Block pos_;
};

TEST_F(PercentageOperationsTest, KeyOrderTakesTheEntryOfItsRank) {
  make(10);
  struct Case {
    Bytes fraction;
    uint16_t status;
    uint16_t id;  // ids run in reverse of key order
  };
  const Case cases[] = {
      {shortForm(0), 0, 9},          {shortForm(10000), 0, 0},     {shortForm(5000), 0, 4},  // the sixth
      {shortForm(9999), 0, 0},       {shortForm(10001), 9, 0},     {longForm(250, 1000), 0, 7},
      {longForm(2500, 10000), 0, 7}, {longForm(1001, 1000), 9, 0}, {Bytes{1, 0, 0}, 22, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.fraction));
    Answer a = op(44, 0, c.fraction);
    ASSERT_EQ(a.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(idOf(a), c.id);
      EXPECT_EQ(a.block.keyLength, 2u);
    }
  }
  // A get by percentage positions on the key: next goes on in key order.
  ASSERT_EQ(op(44, 0, shortForm(5000)).status, 0);
  EXPECT_EQ(idOf(op(6, 0)), 3);
  EXPECT_EQ(op(44, 1, shortForm(0)).status, 6);
}

// Find of the record a get positioned on answers a value that gets it back, in both
// forms; on another key's position it takes the key buffer.
TEST_F(PercentageOperationsTest, FindAnswersAValueThatGetsTheRecordBack) {
  make(37);
  for (uint16_t value : {0, 1, 270, 2702, 5000, 7777, 9999, 10000}) {
    SCOPED_TRACE(value);
    Answer got = op(44, 0, shortForm(value));
    ASSERT_EQ(got.status, 0);
    Answer found = op(45, 0, shortForm(0));
    ASSERT_EQ(found.status, 0);
    EXPECT_EQ(found.block.dataLength, 4u);
    Answer again = op(44, 0, shortForm(uint16_t(answerOf(found))));
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(idOf(again), idOf(got));
  }
  ASSERT_EQ(op(44, 0, longForm(500, 1000)).status, 0);
  Answer found = op(45, 0, longForm(0, 1000));
  ASSERT_EQ(found.status, 0);
  EXPECT_EQ(found.block.dataLength, 12u);
  EXPECT_EQ(answerOf(found), 500u);  // rank 18 of 37: (2 x 18 + 1) x 1000 / 74
  EXPECT_EQ(Bytes(found.block.data.begin() + 4, found.block.data.begin() + 8), bytesOf("ExPc"));
  // From a physical position the key buffer decides: the first entry at or after it.
  ASSERT_EQ(op(33, -1).status, 0);
  Bytes key(2);
  wire::putU16(key.data(), 15);  // rank 1 (value 20)
  EXPECT_EQ(answerOf(op(45, 0, shortForm(0), key)), 405u);
  wire::putU16(key.data(), 999);
  EXPECT_EQ(answerOf(op(45, 0, shortForm(0), key)), 10000u);
}

TEST_F(PercentageOperationsTest, AFileWithoutRecordsAnswers9) {
  make(0);
  EXPECT_EQ(op(44, 0, shortForm(0)).status, 9);
  EXPECT_EQ(op(45, 0, shortForm(0), Bytes{0, 0}).status, 9);
  EXPECT_EQ(op(44, -1, shortForm(0)).status, 9);
  EXPECT_EQ(op(45, -1, Bytes{0, 0, 6, 2}).status, 9);
}

// 60 slots of 16-byte records, R = 28 to a cache page (2 pages for the 44 records
// left); freed slots are passed over.
TEST_F(PercentageOperationsTest, PhysicalOrderLandsOnOccupiedRecords) {
  make(60);
  // Free slots 0-4, 28-33 and 55-59.
  for (uint16_t id = 0; id < 60; ++id) {
    if (id < 5 || (id >= 28 && id < 34) || id >= 55) {
      Bytes key(2);
      wire::putU16(key.data(), uint16_t(10 * (60 - id)));
      ASSERT_EQ(op(5, 0, {}, key).status, 0);
      ASSERT_EQ(op(4).status, 0);
    }
  }
  struct Case {
    int32_t key;
    uint16_t value;
    uint16_t id;
  };
  for (Case c : {Case{-1, 0, 5}, Case{-1, 10000, 54}, Case{-1, 1, 5}, Case{-1, 5000, 34}, Case{-1, 9999, 54},
                 Case{-2, 5000, 34}, Case{-1, 6000, 54}}) {
    SCOPED_TRACE(c.value);
    Answer a = op(44, c.key, shortForm(c.value));
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(idOf(a), c.id);
    // Find on the record's position answers a fraction in physical order.
    Answer where = op(22);
    ASSERT_EQ(where.status, 0);
    Answer found = op(45, c.key, where.data());
    ASSERT_EQ(found.status, 0);
    EXPECT_EQ(answerOf(found), uint32_t(std::min<uint32_t>(c.id, 44) * 10000 / 44));
  }
  // Key -1 leaves no key position, -2 the position order.
  ASSERT_EQ(op(44, -1, shortForm(0)).status, 0);
  EXPECT_EQ(op(6, 0).status, 82);
  ASSERT_EQ(op(44, -2, shortForm(0)).status, 0);
  EXPECT_EQ(idOf(op(6, -2)), 6);
  // A free slot's position: 43.
  Answer first = op(44, -1, shortForm(0));
  Bytes position = op(22).data();
  ASSERT_EQ(op(4).status, 0);
  EXPECT_EQ(op(45, -1, position).status, 43);
  EXPECT_EQ(idOf(first), 5);
}

}  // namespace
}  // namespace vcde::server
