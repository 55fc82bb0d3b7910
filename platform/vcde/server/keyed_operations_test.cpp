// The keyed gets through the dispatcher: the 8, 82 and 7 rules of next and previous,
// the position order of key -2, get direct on a null key, key answers.
#include <gtest/gtest.h>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::nameOf;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLength = 16;

// u16 id at 0 (key 0, unique), u16 group at 2 (key 1, duplicates, 0x0008 with null
// value 0).
Bytes row(uint16_t id, uint16_t group) {
  Bytes r(kLength, '.');
  wire::putU16(r.data(), id);
  wire::putU16(r.data() + 2, group);
  return r;
}

Bytes u16(uint16_t v) {
  Bytes b(2);
  wire::putU16(b.data(), v);
  return b;
}

class KeyedOperationsTest : public testing::DispatcherHarness {
 protected:
  void SetUp() override {
    DispatcherHarness::SetUp();
    // Segment positions count from 1, so 3 names byte offset 2, where row() writes the group. The
    // null flag keeps a record with group 0 out of key 1.
    store::KeySegment group =
        store::testing::keySegment(3, 2, store::kKeyTypeUnsignedBinary, store::kSegmentNullKey);
    store::FileSpec spec = store::testing::makeSpec(
        kLength, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}, {group}}, {false, true});
    ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\k.dat")).status, 0);
    Answer a = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\k.dat"));
    ASSERT_EQ(a.status, 0);
    pos_ = a.block.positionBlock;
    // The ids go in out of order so that slot order (4, 1, 3, 2, 0) and key order (0 to 4) differ
    // and a test can tell which one a get followed. Record 0 alone takes group 0, the null value
    // of key 1.
    for (uint16_t id : {4, 1, 3, 2, 0}) ASSERT_EQ(op(2, -1, row(id, id == 0 ? 0 : 7)).status, 0);
  }
  // The same pos_ goes out with each call and no answer's block is stored back, so the tests lean
  // on the cursor the engine keeps for it between calls.
  Answer op(uint32_t code, int32_t key = 0, Bytes data = {}, Bytes keyBytes = {}) {
    return call(code, key, pos_, std::move(data), kLength, std::move(keyBytes));
  }
  static uint16_t idOf(const Answer& a) { return wire::getU16(a.block.data.data()); }

  Block pos_;
};

TEST_F(KeyedOperationsTest, EveryGetAnswersTheRecordAndItsKey) {
  struct Case {
    uint32_t code;
    uint16_t key;
    uint16_t id;
  };
  // Around search key 2 the first five codes ask for equal, greater, greater or equal, less, and
  // less or equal. 12 and 13 ask for the first and the last: 13 answers 4 although its key buffer
  // holds 0.
  for (Case c : {Case{5, 2, 2}, Case{8, 2, 3}, Case{9, 2, 2}, Case{10, 2, 1}, Case{11, 2, 2}, Case{12, 0, 0},
                 Case{13, 0, 4}}) {
    SCOPED_TRACE(c.code);
    Answer a = op(c.code, 0, {}, u16(c.key));
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(idOf(a), c.id);
    EXPECT_EQ(Bytes(a.block.key.begin(), a.block.key.begin() + a.block.keyLength), u16(c.id));
  }
  // A missing equal key answers 4, while a range get that runs off either end of the ids 0 to 4
  // answers 9.
  EXPECT_EQ(op(5, 0, {}, u16(9)).status, 4);
  EXPECT_EQ(op(8, 0, {}, u16(4)).status, 9);
  EXPECT_EQ(op(10, 0, {}, u16(0)).status, 9);
  EXPECT_EQ(op(5, 0, {}, Bytes{2}).status, 21);
  for (uint32_t code : {5u, 8u, 9u, 10u, 11u}) EXPECT_EQ(op(code, -2, {}, u16(2)).status, 6) << code;
}

TEST_F(KeyedOperationsTest, NextAndPreviousNeedAKeyedPositionOfTheirKey) {
  Answer fresh = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\k.dat"));
  ASSERT_EQ(fresh.status, 0);
  EXPECT_EQ(call(6, 0, fresh.block.positionBlock, {}, kLength).status, 8);  // nothing since the open
  ASSERT_EQ(op(12).status, 0);
  ASSERT_EQ(op(33).status, 0);
  EXPECT_EQ(op(6).status, 8);  // after a step
  ASSERT_EQ(op(2, -1, row(9, 7)).status, 0);
  EXPECT_EQ(op(6).status, 82);  // an insert without key
  ASSERT_EQ(op(5, 0, {}, u16(2)).status, 0);
  // The refusal leaves the position on record 2 in key 0, which is why the next get goes on to 3.
  EXPECT_EQ(op(7, 1).status, 7);  // another key
  Answer next = op(6);
  ASSERT_EQ(next.status, 0);
  EXPECT_EQ(idOf(next), 3);
  ASSERT_EQ(op(4).status, 0);  // delete 3: next and previous go on from its place
  EXPECT_EQ(idOf(op(6)), 4);
  // Record 3 is gone by now, so previous from the place of the deleted 4 passes on to 2.
  ASSERT_EQ(op(5, 0, {}, u16(4)).status, 0);
  ASSERT_EQ(op(4).status, 0);
  EXPECT_EQ(idOf(op(7)), 2);
}

TEST_F(KeyedOperationsTest, KeyMinusTwoWalksSlotOrderWithPositionsAsKeys) {
  std::vector<uint16_t> ids;
  for (Answer a = op(12, -2); a.status == 0; a = op(6, -2)) {
    ids.push_back(idOf(a));
    EXPECT_EQ(a.block.keyLength, 4u);
  }
  EXPECT_EQ(ids, (std::vector<uint16_t>{4, 1, 3, 2, 0}));
  Answer last = op(13, -2);
  ASSERT_EQ(last.status, 0);
  EXPECT_EQ(idOf(last), 0);
  EXPECT_EQ(idOf(op(7, -2)), 2);
  EXPECT_EQ(op(6, 0).status, 7);
}

TEST_F(KeyedOperationsTest, GetDirectOnANullKeyAnswers44AndPutsThePositionBack) {
  // Record 0 has no entry in key 1. Its position is fetched now, for use after the cursor has
  // moved to record 3.
  ASSERT_EQ(op(5, 0, {}, u16(0)).status, 0);
  Answer where = op(22, 0, {}, {});
  ASSERT_EQ(where.status, 0);
  Bytes position = where.data();
  ASSERT_EQ(op(5, 0, {}, u16(3)).status, 0);
  Answer direct = op(23, 1, position);
  EXPECT_EQ(direct.status, 44);
  EXPECT_EQ(Bytes(direct.block.data.begin(), direct.block.data.begin() + 4), position);
  EXPECT_EQ(idOf(op(6)), 4);  // the currency stayed on key 0 at record 3
  // With key 0 the same position succeeds and moves the currency to record 0, so next gives 1.
  Answer keyed = op(23, 0, position);
  ASSERT_EQ(keyed.status, 0);
  EXPECT_EQ(idOf(keyed), 0);
  EXPECT_EQ(idOf(op(6)), 1);
}

TEST_F(KeyedOperationsTest, AnInsertAnswersTheAutoincrementValueItWasGiven) {
  store::FileSpec spec =
      store::testing::makeSpec(kLength, 512, {{store::testing::keySegment(1, 4, store::kKeyTypeAutoincrement)}});
  ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\auto.dat")).status, 0);
  Answer opened = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\auto.dat"));
  ASSERT_EQ(opened.status, 0);
  Bytes zero(kLength, 0);
  Bytes seven(kLength, 0);
  seven[0] = 7;
  // The explicit 7 becomes the highest value; a record whose key bytes are zero then gets 7 + 1 =
  // 8, in the data and in the key buffer.
  ASSERT_EQ(call(2, 0, opened.block.positionBlock, seven, kLength).status, 0);
  Answer numbered = call(2, 0, opened.block.positionBlock, zero, kLength);
  ASSERT_EQ(numbered.status, 0);
  EXPECT_EQ(wire::getU32(numbered.block.data.data()), 8u);
  EXPECT_EQ(wire::getU32(numbered.block.key.data()), 8u);
}

}  // namespace
}  // namespace vcde::server
