// Positions, get direct and the steps through the dispatcher, and the currency the
// record operations leave, on fixed and on variable-length records.
#include "platform/vcde/server/physical_operations.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::nameOf;
using Bytes = std::vector<uint8_t>;

// A record takes a 99-byte slot behind a 6-byte page start, so page 1 has its slots at 518, 617,
// 716, 815 and 914. A sixth would start at 1013 and run past the page end at 1024, so it goes to
// page 2 at 1030.
constexpr uint16_t kLength = 97;

// Records of 97 bytes whose first two bytes are a unique unsigned key.
Bytes row(uint16_t id, uint8_t fill = '.') {
  Bytes r(kLength, fill);
  wire::putU16(r.data(), id);
  return r;
}

// The high 16-bit word goes first, and each word has its low byte first: 518 is 0x00000206 and
// becomes 00 00 06 02.
Bytes position(uint32_t value) {
  Bytes p(4);
  wire::putU16(p.data(), uint16_t(value >> 16));
  wire::putU16(p.data() + 2, uint16_t(value));
  return p;
}

class PhysicalOperationsTest : public testing::DispatcherHarness {
 protected:
  void SetUp() override {
    DispatcherHarness::SetUp();
    store::FileSpec spec =
        store::testing::makeSpec(kLength, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}});
    spec.version = 0;  // stored as 0x60
    ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\p.dat")).status, 0);
    Answer a = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\p.dat"));
    ASSERT_EQ(a.status, 0);
    // The cursor's state lives in the engine, so the tests hand back this same block for each
    // later call.
    pos_ = a.block.positionBlock;
  }
  // Sends no key bytes; a get by key value has to go through call with its key buffer.
  Answer op(uint32_t code, int32_t key = 0, Bytes data = {}, uint32_t room = kLength) {
    return call(code, key, pos_, std::move(data), room);
  }
  Bytes getPosition() {
    Answer a = op(22, 0, {}, 4);
    EXPECT_EQ(a.status, 0);
    return a.data();
  }
  // An answer too short for an id gives 0xFFFF, which no test stores as an id.
  uint16_t idOf(const Answer& a) { return a.block.dataLength >= 2 ? wire::getU16(a.block.data.data()) : 0xFFFF; }

  Block pos_;
};

// P 512, version 0x60, record length 97: slots of 99 bytes, 5 to a page.
TEST_F(PhysicalOperationsTest, PositionsAreTheCachesByteAddresses) {
  for (uint16_t id = 0; id < 7; ++id) ASSERT_EQ(op(2, 0, row(id)).status, 0);
  Answer first = call(5, 0, pos_, {}, kLength, Bytes{0, 0});
  ASSERT_EQ(first.status, 0);
  // Id 0 took the first slot of page 1: 512 + 6 = 518.
  EXPECT_EQ(getPosition(), (Bytes{0x00, 0x00, 0x06, 0x02}));
  ASSERT_EQ(call(5, 0, pos_, {}, kLength, Bytes{5, 0}).status, 0);
  // Ids 0 to 4 fill page 1, so id 5 opens page 2 at 1024 + 6 = 1030, which is 0x0406.
  EXPECT_EQ(getPosition(), (Bytes{0x00, 0x00, 0x06, 0x04}));
  EXPECT_EQ(op(22, 0, {}, 3).status, 22);

  Answer direct = op(23, -1, position(1024 + 6 + 99), kLength);
  ASSERT_EQ(direct.status, 0);
  EXPECT_EQ(direct.data(), row(6));
  EXPECT_EQ(getPosition(), position(1024 + 6 + 99));
}

TEST_F(PhysicalOperationsTest, GetDirectRefusesAddressesThatNameNoRecord) {
  // Five records fill page 1 and the sixth goes to page 2, so the refused addresses below are
  // tried on a full page with one slot freed.
  for (uint16_t id = 0; id < 6; ++id) ASSERT_EQ(op(2, 0, row(id)).status, 0);
  ASSERT_EQ(call(5, 0, pos_, {}, kLength, Bytes{2, 0}).status, 0);
  ASSERT_EQ(op(4).status, 0);  // slot 2 is free now
  struct Case {
    const char* what;
    uint32_t value;
  };
  // 568 lies 50 bytes into slot 0, and 1013 is still inside page 1 but has no room for a slot. The
  // freed slot at 716 is well formed, so it is refused for its state and not for its address.
  const Case cases[] = {{"between two slots", 512 + 6 + 50}, {"page 0", 6}, {"behind the last slot of a page", 512 + 6 + 5 * 99},
                        {"beyond the file", 40 * 512 + 6}, {"a free slot", 512 + 6 + 2 * 99}};
  for (const Case& c : cases) {
    Answer a = op(23, -1, position(c.value), kLength);
    EXPECT_EQ(a.status, 43) << c.what;
  }
  EXPECT_EQ(op(23, -1, Bytes{0, 0, 6}, kLength).status, 22) << "no position";
  // Position 518 names a live record, so the 6 comes from the key number alone.
  EXPECT_EQ(op(23, 3, position(518), kLength).status, 6) << "no key 3";
  EXPECT_EQ(op(23, -5, position(518), kLength).status, 6);
  EXPECT_EQ(op(23, -2, position(518), kLength).status, 62) << "a chunk read needs its descriptor";
  // The delete took the current record away; a refused get direct that moved the cursor would show
  // here as status 0.
  EXPECT_EQ(op(22, 0, {}, 4).status, 8) << "the failures left no current record";
}

TEST_F(PhysicalOperationsTest, GetPositionRightAfterADeleteAnswers8AndTheSlotIsTheNextInserts) {
  EXPECT_EQ(op(22, 0, {}, 4).status, 8) << "fresh";
  for (uint16_t id = 0; id < 3; ++id) ASSERT_EQ(op(2, 0, row(id)).status, 0);
  EXPECT_EQ(getPosition(), position(512 + 6 + 2 * 99)) << "the insert made its record current";
  // Deletes the middle record, so that the step has a record behind the gap and the insert has a
  // free slot before the end.
  ASSERT_EQ(op(23, -1, position(512 + 6 + 99), kLength).status, 0);
  ASSERT_EQ(op(4).status, 0);
  EXPECT_EQ(op(22, 0, {}, 4).status, 8);
  ASSERT_EQ(op(24).status, 0) << "the steps go on from the deleted record's slot";
  EXPECT_EQ(idOf(op(23, -1, getPosition(), kLength)), 2);
  ASSERT_EQ(op(2, 0, row(9)).status, 0);
  EXPECT_EQ(getPosition(), position(512 + 6 + 99)) << "the freed slot";
}

TEST_F(PhysicalOperationsTest, StepsWalkSlotOrderBothWaysAndLeaveNoKeyPosition) {
  EXPECT_EQ(op(35).status, 9) << "previous from a fresh cursor";
  for (uint16_t id : {30, 10, 20, 40, 50, 60}) ASSERT_EQ(op(2, 0, row(id)).status, 0);
  // The inserts left the fixture's cursor on id 60, so a second open is needed to get a cursor
  // without a current record.
  Block fresh = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\p.dat")).block.positionBlock;
  Answer next = call(24, 0, fresh, {}, kLength);
  ASSERT_EQ(next.status, 0);
  EXPECT_EQ(idOf(next), 30) << "next from a fresh cursor starts at slot 0";

  std::vector<uint16_t> forward, backward;
  // Id 60 is the sixth record and lies on page 2, so both walks cross a page boundary.
  for (Answer a = op(33); a.status == 0; a = op(24)) forward.push_back(idOf(a));
  // The failed step that ended the loop kept the cursor on the last record, so another next
  // answers 9 again and does not wrap round.
  EXPECT_EQ(op(24).status, 9);
  for (Answer a = op(34); a.status == 0; a = op(35)) backward.push_back(idOf(a));
  EXPECT_EQ(forward, (std::vector<uint16_t>{30, 10, 20, 40, 50, 60}));
  EXPECT_EQ(backward, (std::vector<uint16_t>{60, 50, 40, 20, 10, 30}));
  EXPECT_EQ(op(6).status, 8) << "a step leaves no key position";
  // Get first lands on id 10 and the next get on 20, which gives the cursor a key position again.
  ASSERT_EQ(op(12).status, 0);
  EXPECT_EQ(idOf(op(6)), 20) << "a get gives one back";
  ASSERT_EQ(op(24).status, 0);
  // Behind 20, key order would give 30 and slot order gives 40, so this tells a step from a get.
  EXPECT_EQ(idOf(op(23, -1, getPosition(), kLength)), 40) << "the get's record is the step's start";
  Answer cut = op(33, 0, {}, 10);
  EXPECT_EQ(cut.status, 22);
  EXPECT_EQ(cut.block.dataLength, 10u);
  EXPECT_EQ(getPosition(), position(518)) << "22 still makes the record current";
}

TEST_F(PhysicalOperationsTest, GetDirectOnAKeyGivesThatKeysPositionAndUpdateKeepsIt) {
  for (uint16_t id : {5, 1, 3}) ASSERT_EQ(op(2, 0, row(id)).status, 0);
  // Key number 0 also sets a key position, where -1 would leave none.
  Answer direct = op(23, 0, position(518), kLength);  // slot 0: id 5
  ASSERT_EQ(direct.status, 0);
  EXPECT_EQ(direct.block.keyLength, 2u);
  EXPECT_EQ(wire::getU16(direct.block.key.data()), 5);
  EXPECT_EQ(op(6).status, 9) << "nothing after 5 on key 0";
  ASSERT_EQ(op(23, 0, position(518 + 99), kLength).status, 0);  // id 1
  EXPECT_EQ(idOf(op(6)), 3);
  // The update names key -1; the cursor stays on key 0, moved with the new value.
  ASSERT_EQ(call(3, -1, pos_, row(9)).status, 0);
  // Id 3 became 9 and the keys are now 1, 5 and 9. Had the cursor stayed at the old value 3, this
  // get would find 5.
  EXPECT_EQ(op(6).status, 9) << "9 is the last on key 0";
  Answer scratch = op(23, -1, position(518), 4);
  EXPECT_EQ(scratch.status, 22) << "the library's 4-byte scratch";
  EXPECT_EQ(getPosition(), position(518)) << "current all the same";
  EXPECT_EQ(call(2, -2, pos_, row(7)).status, 0) << "the position order";
  // The refusal is 82 here and not the 8 that follows a step.
  EXPECT_EQ(op(6).status, 82) << "an insert on -2 leaves no key position";
  EXPECT_EQ(call(2, -3, pos_, row(8)).status, 6);
}

// A fixed part of 5 bytes (a 2-byte key) and variable records on pages of 512.
class VariableRecordsTest : public testing::DispatcherHarness {
 protected:
  void SetUp() override {
    DispatcherHarness::SetUp();
    store::FileSpec spec =
        store::testing::makeSpec(5, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}});
    spec.fileFlags = store::kFileVariableRecords;
    ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\v.dat")).status, 0);
    pos_ = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\v.dat")).block.positionBlock;
  }
  static Bytes record(uint16_t id, size_t length) {
    // The id seeds the generator, so a test can build the same bytes again to compare. Two records
    // of one id share their beginning, and then only the length tells them apart.
    Bytes r(length);
    std::mt19937 random(id);
    for (uint8_t& b : r) b = uint8_t(random());
    wire::putU16(r.data(), id);
    return r;
  }
  Block pos_;
};

TEST_F(VariableRecordsTest, LongRecordsComeBackWholeOrInPartWithTheirCurrency) {
  // Both records are longer than a 512-byte page, and the second is also longer than 65535 bytes,
  // so a 16-bit length could not hold it.
  const Bytes attribute = record(1, 2053), large = record(2, 100000);
  ASSERT_EQ(call(2, 0, pos_, attribute).status, 0);
  ASSERT_EQ(call(2, 0, pos_, large).status, 0);
  Answer whole = call(5, 0, pos_, {}, 131072, Bytes{2, 0});
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(whole.data(), large);
  Answer part = call(5, 0, pos_, {}, 1000, Bytes{1, 0});
  EXPECT_EQ(part.status, 22);
  EXPECT_EQ(part.data(), Bytes(attribute.begin(), attribute.begin() + 1000));
  Answer at = call(22, 0, pos_, {}, 4);
  ASSERT_EQ(at.status, 0) << "the short read made its record current";
  // Sends the answered position bytes back unchanged, which must lead to the same record.
  EXPECT_EQ(call(23, -1, pos_, at.data(), 4096).data(), attribute);
  EXPECT_EQ(call(33, 0, pos_, {}, 3000).data(), attribute);
  EXPECT_EQ(call(24, 0, pos_, {}, 200000).data(), large) << "room is cut to the engine's data buffer";
  EXPECT_EQ(call(2, 0, pos_, Bytes{3, 0, 1, 2}).status, 22) << "shorter than the fixed part";
  // The step made record 2 current and the refused insert did not move the cursor, so this update
  // shortens record 2 from 100000 to 60000 bytes.
  ASSERT_EQ(call(3, 0, pos_, record(2, 60000)).status, 0);
  EXPECT_EQ(call(5, 0, pos_, {}, 131072, Bytes{2, 0}).data(), record(2, 60000));
}

}  // namespace
}  // namespace vcde::server
