// Extended reads through the dispatcher: the attribute loader's batches, the reject
// count, the early end of a key walk, the refused descriptors, where walks start and
// where the cursor stands afterwards, FB, the reply's room and fields, connectors and
// operators, collating sequences, and the trace and log of a refusal.
#include "platform/vcde/server/extended_read.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/vcde/server/control_commands.h"
#include "platform/vcde/server/request_trace.h"
#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/server/testing/extended_descriptor_maker.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::ExtendedRequest;
using testing::FilterTerm;
using testing::nameOf;
using testing::replyRecords;
using testing::textValue;
using Bytes = std::vector<uint8_t>;

// Both fixed-length files of the main fixture's tests use this record length, and op() takes it as
// the default room, so a single-record read fits exactly.
constexpr uint16_t kLength = 16;
constexpr uint8_t kString = 0;
constexpr uint8_t kUnsigned = 14;
// Stands in a term's type byte. Such a term tests whether a byte marks a null instead of comparing
// a value, so it takes only equal or not equal and needs a further term joined by and.
constexpr uint8_t kNullIndicator = 255;
// These codes are the low part of the comparison byte. The tests OR flags onto them: 0x80 ignores
// case, 0x40 makes the value the offset of another field of the record, 0x20 compares through the
// file's collating sequence, 0x08 through one the term itself carries.
constexpr uint8_t kEqual = 1, kGreater = 2, kLess = 3, kNotEqual = 4, kGreaterOrEqual = 5, kLessOrEqual = 6;
// A connector sits on the term before the one it joins. The last term must carry 0, and a term
// with another after it must not.
constexpr uint8_t kAnd = 1, kOr = 2;

// u16 id at 0 (key 0, unique), the letter at 2 (key 1, duplicates), id % 3 at 3, 1 at
// 4, then dots.
Bytes row(uint16_t id, char letter) {
  Bytes r(kLength, '.');
  wire::putU16(r.data(), id);
  r[2] = uint8_t(letter);
  // Together with the constant 1 in the next byte this serves the field-to-field and null
  // indicator cases: ids 1, 4 and 7 have both bytes equal, ids 0, 3 and 6 have a zero here.
  r[3] = uint8_t(id % 3);
  r[4] = 1;
  return r;
}

// The term covers offset 2 for one byte, exactly the segment of key 1. That match is what lets a
// walk on key 1 end early with 64; on another key or in physical order the same term merely
// rejects.
FilterTerm letterIs(char letter, uint8_t comparison = kEqual, uint8_t connector = 0) {
  return {kString, 1, 2, comparison, connector, {uint8_t(letter)}, {}};
}

// Covers the two bytes of key 0 with the key's own type, so a walk on key 0 can end at the edge of
// the range.
FilterTerm idIs(uint8_t comparison, uint16_t id, uint8_t connector = 0) {
  Bytes value(2);
  wire::putU16(value.data(), id);
  return {kUnsigned, 2, 0, comparison, connector, value, {}};
}

// The default of 100 wanted records is more than the small files here hold, so a walk ends by its
// filter, its rejects or the end of the file unless a test asks for fewer. The one field, 16 bytes
// from offset 0, returns the whole record.
ExtendedRequest request(std::vector<FilterTerm> terms, std::string signature = "EG", uint16_t wanted = 100) {
  ExtendedRequest r;
  r.signature = std::move(signature);
  r.terms = std::move(terms);
  r.wanted = wanted;
  r.fields = {{kLength, 0}};
  return r;
}

class ExtendedReadTest : public testing::DispatcherHarness {
 protected:
  // Segment positions count from 1 here: position 1 for two bytes is the id at offset 0, position
  // 3 for one byte is the letter at offset 2. The last argument lets key 1 alone have duplicates.
  // Operation 14 creates the file before operation 0 opens it.
  void SetUp() override {
    DispatcherHarness::SetUp();
    store::KeySegment letter = store::testing::bytewiseSegment(3, 1);
    store::FileSpec spec = store::testing::makeSpec(
        kLength, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}, {letter}}, {false, true});
    ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\x.dat")).status, 0);
    pos_ = open();
  }
  // Returns a new cursor on the same file, without a position. The check is an EXPECT because a
  // gtest ASSERT cannot be used in a function that returns a value.
  Block open() {
    Answer a = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\x.dat"));
    EXPECT_EQ(a.status, 0);
    return a.block.positionBlock;
  }
  // Rows with ids 0, 1, ... and these letters.
  void fill(const std::string& letters) {
    // The id is the index in the string, so tests can read expected ids straight off the letters.
    // A failed ASSERT leaves fill alone; the calling test runs on.
    for (size_t i = 0; i < letters.size(); ++i) ASSERT_EQ(call(2, 0, pos_, row(uint16_t(i), letters[i])).status, 0);
  }
  Answer op(uint32_t code, int32_t key, Bytes data = {}, uint32_t room = kLength, Bytes keyBytes = {}) {
    return call(code, key, pos_, std::move(data), room, std::move(keyBytes));
  }
  // Reads by equal key on key 0, which puts the cursor on the record and makes key 0 the key that
  // a following walk has to name.
  Answer getId(uint16_t id) {
    Bytes k(2);
    wire::putU16(k.data(), id);
    return op(5, 0, {}, kLength, k);
  }
  Answer extended(uint32_t code, int32_t key, const ExtendedRequest& r, uint32_t room = 4096) {
    return op(code, key, r.bytes(), room);
  }
  // The ids of a reply's records (whole records extracted).
  static std::vector<uint16_t> ids(const Answer& a) {
    std::vector<uint16_t> out;
    // Reads the id from the first two extracted bytes, so the request's first field must start at
    // offset 0 and be at least two bytes long. The ids stay in the order of the walk.
    for (const testing::ReplyRecord& r : replyRecords(a.data())) out.push_back(wire::getU16(r.fields.data()));
    return out;
  }
  // Fetches the cursor's four-byte position and reads the record back directly by it. Passing key
  // 0 matters: with key -1 the next key walk would answer 82. The side effect is that key 0
  // becomes the current key, so a test walking key 1 must position itself again afterwards.
  uint16_t currentId() {
    Answer p = op(22, 0, {}, 4);
    EXPECT_EQ(p.status, 0);
    Answer d = op(23, 0, p.data());  // key 0 keeps a key position
    EXPECT_EQ(d.status, 0);
    return wire::getU16(d.block.data.data());
  }

  Block pos_;
};

TEST_F(ExtendedReadTest, UcExaminesTheCurrentRecordAndEgTheNext) {
  fill("ABABABAB");
  ASSERT_EQ(getId(3).status, 0);
  // UC counts the current record 3 as the first examined, giving 3 and 4. The EG call below then
  // starts beyond 4 and gives 5 and 6, so one UC followed by EG calls neither repeats nor skips a
  // record.
  EXPECT_EQ(ids(extended(36, 0, request({}, "UC", 2))), (std::vector<uint16_t>{3, 4}));
  EXPECT_EQ(currentId(), 4);
  EXPECT_EQ(ids(extended(36, 0, request({}, "EG", 2))), (std::vector<uint16_t>{5, 6}));
  // Backward from 6, EG leaves 6 out and ends on 3; the UC call after it takes 3 again.
  EXPECT_EQ(ids(extended(37, 0, request({}, "EG", 3))), (std::vector<uint16_t>{5, 4, 3}));
  EXPECT_EQ(ids(extended(37, 0, request({}, "UC", 1))), (std::vector<uint16_t>{3}));
}

// The current record deleted by another session: UC starts at its neighbour, by key
// and by slot, as after a delete of the cursor's own.
TEST_F(ExtendedReadTest, UcAfterAnotherSessionDeletedTheCurrentRecordStartsAtItsNeighbour) {
  fill("ABABAB");
  constexpr uint8_t kOther = 2;
  Block other = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\x.dat"), kOther).block.positionBlock;
  for (uint16_t id : {2, 3}) {
    Bytes key(2);
    wire::putU16(key.data(), id);
    // Our cursor must stand on the record before the other session deletes it, otherwise there is
    // no vanished current record to start from.
    ASSERT_EQ(getId(id).status, 0);
    ASSERT_EQ(call(5, 0, other, {}, kLength, key, kOther).status, 0);
    ASSERT_EQ(call(4, 0, other, {}, 0, {}, kOther).status, 0);
    // Record 2 is tried by key and record 3 by slot. With 2 gone the key walk gives 3 and 4; with
    // 3 gone as well the slot walk gives 4 and 5.
    uint32_t walk = id == 2 ? 36 : 38;
    EXPECT_EQ(ids(extended(walk, 0, request({}, "UC", 2))), (std::vector<uint16_t>{uint16_t(id + 1), uint16_t(id + 2)}))
        << walk;
  }
}

TEST_F(ExtendedReadTest, KeyMinusTwoWalksThePositionOrder) {
  fill("ABCABC");
  ASSERT_EQ(op(12, -2).status, 0);
  ExtendedRequest r = request({letterIs('C')}, "UC");
  Answer forward = extended(36, -2, r);
  EXPECT_EQ(forward.status, 9);
  EXPECT_EQ(ids(forward), (std::vector<uint16_t>{2, 5}));
  // The forward walk ran to the end and left the cursor on record 5, so going back from it without
  // taking it gives 4 and 3.
  Answer back = extended(37, -2, request({}, "EG", 2));
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(ids(back), (std::vector<uint16_t>{4, 3}));
  EXPECT_EQ(op(6, -2).data(), row(4, 'B'));  // the position order goes on from there
}

TEST_F(ExtendedReadTest, KeyWalksCheckThePositionAsNextAndPreviousDo) {
  fill("ABAB");
  Block fresh = open();
  Bytes all = request({}).bytes();
  EXPECT_EQ(call(36, 0, fresh, all, 4096).status, 8);  // nothing positioned yet
  ASSERT_EQ(call(24, 0, fresh, {}, kLength).status, 0);
  EXPECT_EQ(call(36, 0, fresh, all, 4096).status, 8);  // a step is no position
  // Operation 22 supplies the position and 23 reads by it with key -1: the cursor has a record but
  // no key order to walk along, which is answered differently from having no position.
  ASSERT_EQ(call(23, -1, fresh, call(22, 0, fresh, {}, 4).data(), kLength).status, 0);
  EXPECT_EQ(call(36, 0, fresh, all, 4096).status, 82);  // a position without key
  ASSERT_EQ(getId(1).status, 0);
  // The read by id made key 0 current, so a walk that names key 1 is refused.
  EXPECT_EQ(extended(36, 1, request({})).status, 7);
  Answer a = extended(36, 0, request({letterIs('B')}));
  EXPECT_EQ(a.status, 9);
  EXPECT_EQ(ids(a), (std::vector<uint16_t>{3}));
  EXPECT_EQ(currentId(), 3);  // the last record examined
}

TEST_F(ExtendedReadTest, PhysicalWalksStartAtTheFirstSlotOrAnswerNineOnAFreshCursor) {
  fill("ABCD");
  Block fresh = open();
  // With nothing positioned, the forward physical walk begins at the first slot and takes it
  // although the signature is EG.
  Answer forward = call(38, 0, fresh, request({}, "EG", 2).bytes(), 4096);
  EXPECT_EQ(forward.status, 0);
  EXPECT_EQ(ids(forward), (std::vector<uint16_t>{0, 1}));
  Block other = open();
  Answer backward = call(39, 0, other, request({}).bytes(), 4096);
  EXPECT_EQ(backward.status, 9);
  // The reply still holds its two-byte record count, which is zero; FB, by contrast, answers the
  // end with no data at all.
  EXPECT_EQ(backward.block.dataLength, 2u);
  EXPECT_TRUE(replyRecords(backward.data()).empty());

  // From a record: 38 UC takes it, 39 EG goes back from it; a get next afterwards
  // answers 8, as after a step.
  ASSERT_EQ(getId(2).status, 0);
  EXPECT_EQ(ids(extended(38, 0, request({}, "UC", 1))), (std::vector<uint16_t>{2}));
  EXPECT_EQ(ids(extended(39, 0, request({}, "EG", 5))), (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(op(6, 0).status, 8);
}

TEST_F(ExtendedReadTest, TheRejectCountEndsTheWalkWithSixtyAndTheRepeatGoesOn) {
  fill("ABABBAAB");
  ASSERT_EQ(op(12, 0).status, 0);
  ExtendedRequest r = request({letterIs('A')}, "UC");
  // Rejections add up over the walk, and an accepted record between them does not reset the count:
  // 0 is taken, 1 rejected, 2 taken, and 3 is the second rejection, which ends it.
  r.rejects = 2;
  Answer first = extended(36, 0, r);
  EXPECT_EQ(first.status, 60);
  EXPECT_EQ(ids(first), (std::vector<uint16_t>{0, 2}));
  EXPECT_EQ(currentId(), 3);  // the second rejected record
  r.signature = "EG";
  // The repeat has a fresh count and starts after record 3: 4 is rejected, 5 and 6 are taken, 7 is
  // the second rejection.
  Answer again = extended(36, 0, r);
  EXPECT_EQ(again.status, 60);
  EXPECT_EQ(ids(again), (std::vector<uint16_t>{5, 6}));
  EXPECT_EQ(currentId(), 7);
}

TEST_F(ExtendedReadTest, ARejectCountOfOneEndsAtTheFirstRejectionAndZeroTakesTheSetting) {
  fill("AABAA");
  ASSERT_EQ(op(12, 0).status, 0);
  ExtendedRequest r = request({letterIs('A')}, "UC");
  r.rejects = 1;
  Answer one = extended(36, 0, r);
  EXPECT_EQ(one.status, 60);
  EXPECT_EQ(ids(one), (std::vector<uint16_t>{0, 1}));

  // The descriptor's count of 0 falls back on this setting, so the walk must end at record 2 just
  // as it did with an explicit count of 1.
  ASSERT_EQ(runControlCommand({"set", "reject-max", "1"}).status, 0);
  ASSERT_EQ(op(12, 0).status, 0);
  r.rejects = 0;
  Answer setting = extended(36, 0, r);
  // Put back before the results are checked, because the last walk of this test needs room for one
  // rejection and ends at the end of the file only then.
  ASSERT_EQ(runControlCommand({"set", "reject-max", "4095"}).status, 0);
  EXPECT_EQ(setting.status, 60);
  EXPECT_EQ(ids(setting), (std::vector<uint16_t>{0, 1}));

  ASSERT_EQ(op(12, 0).status, 0);
  Answer plenty = extended(36, 0, r);
  EXPECT_EQ(plenty.status, 9);
  EXPECT_EQ(ids(plenty), (std::vector<uint16_t>{0, 1, 3, 4}));
}

TEST_F(ExtendedReadTest, TheRejectMaximumSettingTakesOnlyCounts) {
  // 0 and 65536 lie just outside what a nonzero 16-bit count can hold. The check after the loop
  // shows that a refused value leaves the setting alone.
  for (const char* bad : {"0", "65536", "-1", "x"}) {
    EXPECT_NE(runControlCommand({"set", "reject-max", bad}).status, 0) << bad;
  }
  EXPECT_EQ(rejectMaximum(), kDefaultRejectMaximum);
}

TEST_F(ExtendedReadTest, AnEqualTermOnTheWalkedKeyEndsWithSixtyFourWithoutUsingUpTheRejects) {
  fill("CABBCABCCC");
  // Key 1 orders the ids as A 1, 5; B 2, 3, 6; C 0, 4, 7, 8, 9. This read lands on 2, the first B.
  Answer b = op(5, 1, {}, kLength, Bytes{'B'});
  ASSERT_EQ(b.status, 0);
  ExtendedRequest r = request({letterIs('B')}, "UC");
  // Two rejections are allowed, so the single C met after the last B cannot use up the count; the
  // 64 therefore comes from the key order proving that no further B can follow.
  r.rejects = 2;
  Answer forward = extended(36, 1, r);
  EXPECT_EQ(forward.status, 64);
  EXPECT_EQ(ids(forward), (std::vector<uint16_t>{2, 3, 6}));
  EXPECT_EQ(currentId(), 0);  // the first C, where the walk ended

  // Backward from the last B the walk ends at the last A; on physical order the same
  // term is no key's, so the rejects run out instead.
  ASSERT_EQ(op(11, 1, {}, kLength, Bytes{'B'}).status, 0);
  Answer backward = extended(37, 1, r);
  EXPECT_EQ(backward.status, 64);
  EXPECT_EQ(ids(backward), (std::vector<uint16_t>{6, 3, 2}));
  ASSERT_EQ(op(12, 0).status, 0);
  // From the first slot record 0 is C and record 1 is A: two rejections, hence 60 before a B is
  // reached.
  EXPECT_EQ(extended(38, 0, r).status, 60);

  // The reject count still comes first.
  r.rejects = 1;
  // Record 0, the first C, is now both the one rejection allowed and the end of the B range, and
  // 60 wins over 64.
  ASSERT_EQ(op(5, 1, {}, kLength, Bytes{'B'}).status, 0);
  EXPECT_EQ(extended(36, 1, r).status, 60);
}

TEST_F(ExtendedReadTest, RangeTermsOnTheWalkedKeyEndWhereTheRangeEnds) {
  fill("ABCDEFGH");
  struct Case {
    uint32_t op;
    uint8_t comparison;
    uint16_t id;
    std::vector<uint16_t> found;
    uint16_t status;
  };
  // A term ends the walk only if, once it fails, the key order rules out a later match. Less than
  // 3 walking up takes 0 to 2 and ends at 3. Greater than 5 walking up first rejects 0 to 5 and
  // must go on to find 6 and 7. Not equal can match again after a miss, so it runs to the end.
  const Case cases[] = {
      {36, kLess, 3, {0, 1, 2}, 64},
      {36, kLessOrEqual, 3, {0, 1, 2, 3}, 64},
      {36, kGreater, 5, {6, 7}, 9},  // not a range end walking up: rejects, then the end
      {37, kGreaterOrEqual, 5, {7, 6, 5}, 64},
      {37, kGreater, 5, {7, 6}, 64},
      {36, kNotEqual, 2, {0, 1, 3, 4, 5, 6, 7}, 9},
  };
  for (const Case& c : cases) {
    // The walk has to enter from the end it moves away from: the first record for operation 36,
    // the last for 37.
    ASSERT_EQ(op(c.op == 36 ? 12 : 13, 0).status, 0);
    ExtendedRequest r = request({idIs(c.comparison, c.id)}, "UC");
    // High enough that rejections cannot end a walk over eight records, which leaves 64 and 9 as
    // the outcomes to tell apart.
    r.rejects = 100;
    Answer a = extended(c.op, 0, r);
    EXPECT_EQ(a.status, c.status) << c.op << " " << int(c.comparison);
    EXPECT_EQ(ids(a), c.found) << c.op << " " << int(c.comparison);
  }
}

TEST_F(ExtendedReadTest, ConnectorsAndOperatorsSelectTheRecords) {
  fill("AbCaBcAB");
  struct Case {
    std::vector<FilterTerm> terms;
    std::vector<uint16_t> found;
  };
  // With the 0x40 flag the two value bytes are an offset, low byte first, so 4, 0 names the byte
  // at offset 4.
  FilterTerm otherField{kUnsigned, 1, 3, 0x40 | kEqual, 0, {4, 0}, {}};  // id % 3 equals byte 4 (1)
  // The case with three letter and id terms fixes the grouping: B, or b and id 7, gives 4 and 7.
  // Joined strictly from left to right it would give 7 alone, since record 4 fails the id test.
  const Case cases[] = {
      {{idIs(kGreater, 2, kAnd), idIs(kLess, 6)}, {3, 4, 5}},
      {{idIs(kEqual, 1, kOr), idIs(kEqual, 6)}, {1, 6}},
      {{idIs(kGreaterOrEqual, 6, kOr), idIs(kLessOrEqual, 1)}, {0, 1, 6, 7}},
      {{idIs(kNotEqual, 0, kAnd), letterIs('A')}, {6}},
      {{letterIs('a', 0x80 | kEqual)}, {0, 3, 6}},
      {{letterIs('B', kEqual, kOr), letterIs('b', kEqual, kAnd), idIs(kEqual, 7)}, {4, 7}},
      {{otherField}, {1, 4, 7}},
      // Byte 3 (id % 3) as a null indicator: 0 is a value, anything else null.
      {{{kNullIndicator, 1, 3, kEqual, kAnd, {0}, {}}, idIs(kLess, 7)}, {0, 3, 6}},
      {{{kNullIndicator, 1, 3, kNotEqual, kAnd, {0}, {}}, idIs(kLess, 7)}, {1, 2, 4, 5}},
      {{}, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(op(12, 0).status, 0);
    ExtendedRequest r = request(cases[i].terms, "UC");
    r.rejects = 100;
    // Walks in physical order so that id terms cannot end the walk early with 64; each case then
    // examines the whole file and ends with 9.
    Answer a = extended(38, 0, r);
    EXPECT_EQ(a.status, 9) << "case " << i;
    EXPECT_EQ(ids(a), cases[i].found) << "case " << i;
  }
}

TEST_F(ExtendedReadTest, FbEndsAtTheFirstAcceptedRecordWithTheRecordItself) {
  fill("ABCB");
  ASSERT_EQ(op(12, 0).status, 0);
  ExtendedRequest r = request({letterIs('B')});
  r.signature = "FB";
  // FB replies with one bare record, without count, position or field list, so the descriptor ends
  // after the filter.
  r.extractor = false;
  Answer a = extended(36, 0, r, 64);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.data(), row(1, 'B'));
  EXPECT_EQ(currentId(), 1);
  // The same descriptor goes on after the record just returned: from 1 it passes the C at 2 and
  // finds 3.
  Answer next = extended(36, 0, r, 64);
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.data(), row(3, 'B'));
  Answer none = extended(36, 0, r, 64);
  EXPECT_EQ(none.status, 9);
  EXPECT_EQ(none.block.dataLength, 0u);
}

TEST_F(ExtendedReadTest, AFullReplyAnswersTwentyTwoAndTheRecordLeftOutComesNext) {
  fill("AAAAA");
  ASSERT_EQ(op(12, 0).status, 0);
  // A reply is a two-byte count and, for each record, six bytes ahead of its fields: 2 + 2 * (6 +
  // 16) = 46. The five spare bytes given below cannot hold a third record.
  uint32_t twoRecords = 2 + 2 * (6 + kLength);
  Answer full = extended(36, 0, request({}, "UC"), twoRecords + 5);
  EXPECT_EQ(full.status, 22);
  EXPECT_EQ(ids(full), (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(full.block.dataLength, twoRecords);
  // The cursor stayed on the last record delivered, not on the one that did not fit, so EG starts
  // with record 2 and nothing is lost between replies.
  Answer rest = extended(36, 0, request({}, "EG"), 4096);
  EXPECT_EQ(rest.status, 9);
  EXPECT_EQ(ids(rest), (std::vector<uint16_t>{2, 3, 4}));
}

TEST_F(ExtendedReadTest, TheReplyCarriesPositionsFieldsAndTheRecordLength) {
  fill("AB");
  ASSERT_EQ(op(12, 0).status, 0);
  Bytes position = op(22, 0, {}, 4).data();
  ExtendedRequest r = request({}, "UC", 1);
  // Fields are pairs of length and offset. The middle pair is a special one that yields the record
  // length as four bytes, so the reply is the letter, then 16, 0, 0, 0, then the id 0: seven bytes
  // in the order requested.
  r.fields = {{1, 2}, {0xFF04, 0xFFFD}, {2, 0}};
  Answer a = extended(36, 0, r);
  ASSERT_EQ(a.status, 0);
  std::vector<testing::ReplyRecord> records = replyRecords(a.data());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].position, position);
  EXPECT_EQ(records[0].fields, (Bytes{'A', kLength, 0, 0, 0, 0, 0}));

  // A field at the end of a fixed-length record: 65; the last field may be cut short
  // by the record's end, another one answers 22 with the record kept.
  struct Case {
    std::vector<std::pair<uint16_t, uint16_t>> fields;
    uint16_t status;
    size_t fieldBytes;
  };
  // Offset 16 is the first byte past a 16-byte record, so nothing is delivered. Four bytes from
  // offset 14 leave two: as the last field that gives 2 + 2 = 4 bytes and status 0, but with
  // another field to follow the record stops at those 2 bytes.
  const Case cases[] = {
      {{{1, kLength}}, 65, 0},
      {{{2, 0}, {4, kLength - 2}}, 0, 4},
      {{{4, kLength - 2}, {2, 0}}, 22, 2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(op(12, 0).status, 0);
    r.fields = c.fields;
    Answer f = extended(36, 0, r);
    EXPECT_EQ(f.status, c.status);
    std::vector<testing::ReplyRecord> got = replyRecords(f.data());
    ASSERT_EQ(got.size(), c.status == 65 ? 0u : 1u);
    if (!got.empty()) {
      EXPECT_EQ(got[0].fields.size(), c.fieldBytes);
    }
  }
}

// Variable-length records: a field past a record's end is cut short, never 65.
class VariableExtendedReadTest : public testing::DispatcherHarness {};

// The minimum record is 8 bytes, and record 1 alone is longer with 20. A field from offset 10
// therefore lies wholly outside records 0 and 2 but inside record 1.
TEST_F(VariableExtendedReadTest, FieldsPastTheEndOfAShortRecordAreCutShort) {
  store::FileSpec spec =
      store::testing::makeSpec(8, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}});
  spec.fileFlags = store::kFileVariableRecords;
  ASSERT_EQ(call(14, -1, {}, spec.serialise(), 0, nameOf("C:\\data\\v.dat")).status, 0);
  auto pos = call(0, 0, {}, {}, 0, nameOf("C:\\data\\v.dat")).block.positionBlock;
  for (uint16_t id = 0; id < 3; ++id) {
    Bytes r(id == 1 ? 20 : 8, uint8_t('a' + id));
    wire::putU16(r.data(), id);
    ASSERT_EQ(call(2, 0, pos, r).status, 0);
  }
  ASSERT_EQ(call(12, 0, pos, {}, 64).status, 0);
  ExtendedRequest r = request({}, "UC");
  r.fields = {{2, 0}, {8, 10}, {0xFF04, 0xFFFD}};
  auto a = call(36, 0, pos, r.bytes(), 4096);
  EXPECT_EQ(a.status, 22);  // the second field, not the last, is cut short by the first record
  ASSERT_EQ(replyRecords(a.data()).size(), 1u);
  EXPECT_EQ(replyRecords(a.data())[0].fields, (Bytes{0, 0}));

  // With the field that can be cut short moved to the end, the walk goes through the file. Record
  // 0 gives 2 + 4 + 0 bytes, record 1 gives 2 + 4 + 8.
  r.fields = {{2, 0}, {0xFF04, 0xFFFD}, {8, 10}};
  ASSERT_EQ(call(12, 0, pos, {}, 64).status, 0);
  auto b = call(36, 0, pos, r.bytes(), 4096);
  EXPECT_EQ(b.status, 9);
  std::vector<testing::ReplyRecord> records = replyRecords(b.data());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].fields, (Bytes{0, 0, 8, 0, 0, 0}));
  EXPECT_EQ(records[1].fields, (Bytes{1, 0, 20, 0, 0, 0, 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b'}));
}

// The valid descriptor the refusals start from: letter equals A, whole records.
ExtendedRequest valid() { return request({letterIs('A')}); }

// One changed descriptor and the answer expected for it; the text names the case when a check
// fails.
struct Refusal {
  const char* what;
  Bytes descriptor;
  uint16_t status;
  // The detailed code found in the answer block beside the status. The special fields at the end
  // of the list are refused with 62 and a code of 0.
  uint16_t code;
};

std::vector<Refusal> refusals() {
  std::vector<Refusal> out;
  // Starts from a fresh valid descriptor for each entry, so the change made is the one thing wrong
  // and the codes can be told apart.
  auto with = [&](const char* what, uint16_t status, uint16_t code, auto change) {
    ExtendedRequest r = valid();
    change(r);
    out.push_back({what, r.bytes(), status, code});
  };
  auto nullTest = [](uint8_t comparison, uint8_t connector) {
    return FilterTerm{kNullIndicator, 1, 5, comparison, connector, {0}, {}};
  };
  with("one byte too long", 62, 301, [](ExtendedRequest& r) { r.trailing = 1; });
  with("a term runs past the end", 62, 301, [](ExtendedRequest& r) { r.terms[0].length = 40; });
  with("256 terms", 62, 301, [](ExtendedRequest& r) {
    // The terms are joined correctly and the last one has no connector, so their number is the
    // sole reason for the refusal.
    r.terms.assign(256, letterIs('A', kEqual, kAnd));
    r.terms.back().connector = 0;
  });
  {
    Bytes moreFields = valid().bytes();
    // With one field the descriptor's last six bytes are the field count, the length and the
    // offset, so the count sits six bytes from the end.
    wire::putU16(moreFields.data() + moreFields.size() - 6, 2);  // two fields, one sent
    out.push_back({"the extractor runs past the end", moreFields, 62, 301});
    Bytes shortHeader = valid().bytes();
    wire::putU16(shortHeader.data(), 6);
    out.push_back({"a length below the header", shortHeader, 62, 301});
    Bytes cut = valid().bytes();
    cut.pop_back();  // the length says one byte more than was sent
    out.push_back({"longer than the data sent", cut, 62, 301});
  }
  with("signature", 62, 302, [](ExtendedRequest& r) { r.signature = "EX"; });
  with("a type without comparison", 62, 303, [](ExtendedRequest& r) { r.terms[0].type = 21; });
  with("case-insensitive integer", 62, 304, [](ExtendedRequest& r) { r.terms = {idIs(0x80 | kEqual, 1)}; });
  with("sequence on an integer", 62, 305, [](ExtendedRequest& r) { r.terms = {idIs(0x20 | kEqual, 1)}; });
  with("operator 0", 62, 306, [](ExtendedRequest& r) { r.terms[0].comparison = 0; });
  with("operator 7", 62, 307, [](ExtendedRequest& r) { r.terms[0].comparison = 7; });
  with("connector 3", 62, 308, [](ExtendedRequest& r) { r.terms[0].connector = 3; });
  with("a sequence the file lacks", 62, 309, [](ExtendedRequest& r) { r.terms[0].comparison = 0x20 | kEqual; });
  with("a connector on the last term", 62, 310, [](ExtendedRequest& r) { r.terms[0].connector = kAnd; });
  with("no connector before the last", 62, 311, [](ExtendedRequest& r) { r.terms.push_back(letterIs('B')); });
  with("no records wanted", 62, 312, [](ExtendedRequest& r) { r.wanted = 0; });
  with("a field of length 0", 62, 313, [](ExtendedRequest& r) { r.fields.push_back({0, 3}); });
  with("a null test last", 62, 314, [&](ExtendedRequest& r) {
    r.terms = {letterIs('A', kEqual, kAnd), nullTest(kEqual, 0)};
  });
  with("a null test joined by or", 62, 315, [&](ExtendedRequest& r) {
    r.terms = {nullTest(kEqual, kOr), letterIs('A')};
  });
  with("a null test with >", 62, 316, [&](ExtendedRequest& r) {
    r.terms = {nullTest(kGreater, kAnd), letterIs('A')};
  });
  with("two null tests", 62, 317, [&](ExtendedRequest& r) {
    r.terms = {nullTest(kEqual, kAnd), nullTest(kNotEqual, kAnd), letterIs('A')};
  });
  with("a long term after a null test", 62, 318, [&](ExtendedRequest& r) {
    r.terms = {nullTest(kEqual, kAnd), FilterTerm{kString, 256, 0, kEqual, 0, Bytes(256, 'A'), {}}};
  });
  with("the record word", 62, 0, [](ExtendedRequest& r) { r.fields.push_back({0xFF02, 0xFFFF}); });
  with("system data", 62, 0, [](ExtendedRequest& r) { r.fields.push_back({0xFF08, 0xFFFE}); });
  with("long system data", 62, 0, [](ExtendedRequest& r) { r.fields.push_back({0xFF28, 0xFFFE}); });
  return out;
}

TEST_F(ExtendedReadTest, MalformedDescriptorsAnswerTheirCodeAndLeaveEverythingAsItWas) {
  fill("ABAB");
  for (const Refusal& c : refusals()) {
    for (uint32_t code : {36u, 38u}) {
      // Positions the cursor anew for each call, so the check at the end shows that this very
      // refusal did not move it.
      ASSERT_EQ(getId(1).status, 0);
      Answer a = op(code, 0, c.descriptor, 4096);
      EXPECT_EQ(a.status, c.status) << c.what;
      EXPECT_EQ(a.block.extendedReadCode, c.code) << c.what;
      // The answer must hand back the descriptor as it was sent, both its length and its bytes,
      // although the room offered was 4096.
      EXPECT_EQ(a.block.dataLength, c.descriptor.size()) << c.what;
      EXPECT_TRUE(std::equal(c.descriptor.begin(), c.descriptor.end(), a.block.data.begin())) << c.what;
      EXPECT_EQ(currentId(), 1) << c.what;
    }
  }
}

TEST_F(ExtendedReadTest, ARefusalLeavesItsCodeInTheTraceAndOneLogLine) {
  fill("AB");
  ASSERT_EQ(op(12, 0).status, 0);
  ExtendedRequest r = valid();
  // Operator 7 is the refusal with code 307, the number that both the trace entry and the log line
  // must show.
  r.terms[0].comparison = 7;
  RequestTrace::instance().start();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(extended(136, 0, r).status, 62);  // a bias changes nothing here
  std::string log = ::testing::internal::GetCapturedStderr();
  RequestTrace::instance().stop();
  std::string trace = RequestTrace::instance().dump(1 << 20);
  // The trace keeps the operation as it was sent, 136, not the 36 left after taking off the bias.
  EXPECT_NE(trace.find("op=136 key=0"), std::string::npos) << trace;
  EXPECT_NE(trace.find("status=62 ext=307"), std::string::npos) << trace;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("code 307 op 136 file C:\\data\\x.dat"), std::string::npos) << log;
}

// With a lock bias the accepted records are locked; another session's lock met
// without wait answers 84 and delivers nothing: descriptor, data length and currency
// stay as they came.
TEST_F(ExtendedReadTest, ALockBiasLocksTheAcceptedRecordsAndARefusalDeliversNothing) {
  fill("ABAB");
  constexpr uint8_t kOther = 2;  // another client of the same process: another session
  Answer opened = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\x.dat"), kOther);
  ASSERT_EQ(opened.status, 0);
  Block other = opened.block.positionBlock;
  Bytes id2(2);
  wire::putU16(id2.data(), 2);
  // Operation 405 is get equal with a lock bias: the other session now holds record 2, the next A
  // after the record our cursor is put on.
  ASSERT_EQ(call(405, 0, other, {}, kLength, id2, kOther).status, 0);

  ASSERT_EQ(getId(0).status, 0);
  Bytes sent = request({letterIs('A')}, "EG", 10).bytes();
  // From record 0 the walk rejects 1 and meets the locked record 2. By then it has moved on, so
  // the check that the current id is still 0 shows that the cursor was put back.
  Answer refused = op(236, 0, sent, 4096);
  EXPECT_EQ(refused.status, 84);
  EXPECT_EQ(refused.data(), sent);
  EXPECT_EQ(currentId(), 0);

  // Closing the other session's cursor releases its lock, so the repeated request can take record
  // 2 and lock it for us.
  ASSERT_EQ(call(1, 0, other, {}, 0, {}, kOther).status, 0);
  EXPECT_EQ(ids(op(436, 0, sent, 4096)), (std::vector<uint16_t>{2}));
  opened = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\x.dat"), kOther);
  ASSERT_EQ(opened.status, 0);
  // The other session reopens the file and asks for record 2 without waiting; 84 shows that the
  // lock now belongs to our session.
  EXPECT_EQ(call(205, 0, opened.block.positionBlock, {}, kLength, id2, kOther).status, 84) << "ours now";
}

// A file whose key 0 orders by a sequence that folds lower case onto upper case.
class CollatedExtendedReadTest : public testing::DispatcherHarness {
 protected:
  // The 265 bytes are a signature byte, an eight-character name and a table of 256 weights from
  // offset 9. Pass a name of exactly eight characters, padded with blanks, because a term finds
  // the sequence by comparing this name.
  static Bytes sequence(const std::string& name) {
    Bytes s(265);
    s[0] = 0xAC;
    std::copy(name.begin(), name.end(), s.begin() + 1);
    for (int c = 0; c < 256; ++c) s[9 + c] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
  }
  void SetUp() override {
    DispatcherHarness::SetUp();
    store::KeySegment name = store::testing::bytewiseSegment(1, 4);
    // Duplicates are needed because abcd and ABCD become the same key value under the folding
    // table, and the second insert would otherwise be refused.
    name.flags = store::kSegmentAlternateSequence | store::kSegmentDuplicates;
    store::FileSpec spec = store::testing::makeSpec(8, 512, {{name}});
    spec.collatingSequence = sequence("UPPER   ");
    ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\c.dat")).status, 0);
    pos_ = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\c.dat")).block.positionBlock;
    for (const char* text : {"abcd1234", "ABCD5678", "abce0000", "xyzw0000"}) {
      ASSERT_EQ(call(2, 0, pos_, Bytes(text, text + 8)).status, 0);
    }
  }
  // From the first record.
  Answer read(const FilterTerm& term, bool filterOnly = false) {
    // Goes back to the first record each time, so one read does not depend on where the last one
    // ended.
    EXPECT_EQ(call(12, 0, pos_, {}, 8).status, 0);
    ExtendedRequest r = request({term}, filterOnly ? "FB" : "UC");
    r.fields = {{8, 0}};
    r.extractor = !filterOnly;
    r.rejects = 100;
    return call(36, 0, pos_, r.bytes(), 4096);
  }
  static std::vector<std::string> texts(const Answer& a) {
    std::vector<std::string> out;
    for (const testing::ReplyRecord& r : replyRecords(a.data())) out.emplace_back(r.fields.begin(), r.fields.end());
    return out;
  }
  Block pos_;
};

TEST_F(CollatedExtendedReadTest, TermsCompareThroughTheFilesSequenceOrTheOneTheyName) {
  Bytes ab = textValue("ABCD");
  // The signature and the name without a table: the term refers to a sequence and does not supply
  // one.
  Bytes named{0xAC, 'U', 'P', 'P', 'E', 'R', ' ', ' ', ' '};
  // Compared byte by byte, abcd1234 fails although its key equals that of ABCD5678, so the walk
  // has to pass over it and go on.
  Answer plain = read({kString, 4, 0, kEqual, 0, ab, {}});
  EXPECT_EQ(texts(plain), (std::vector<std::string>{"ABCD5678"}));
  // Collated as the key is, the term is the key's: the walk ends at the first greater value.
  Answer fileSequence = read({kString, 4, 0, 0x20 | kEqual, 0, ab, {}});
  EXPECT_EQ(fileSequence.status, 64);
  EXPECT_EQ(texts(fileSequence), (std::vector<std::string>{"abcd1234", "ABCD5678"}));
  // Naming the file's own sequence must act just like the 0x20 flag: both spellings match and
  // abce0000 ends the walk.
  Answer ownSequence = read({kString, 4, 0, 0x08 | kEqual, 0, ab, named});
  EXPECT_EQ(ownSequence.status, 64);
  EXPECT_EQ(texts(ownSequence), (std::vector<std::string>{"abcd1234", "ABCD5678"}));

  // A well-formed name that is not the file's sequence answers 136, a status of its own, and not
  // the 62 of a malformed descriptor.
  Bytes unknown = named;
  unknown[1] = 'L';
  EXPECT_EQ(read({kString, 4, 0, 0x08 | kEqual, 0, ab, unknown}).status, 136);
  EXPECT_EQ(read({kString, 4, 0, 0x08 | kEqual, 0, ab, {0xAD, 1, 0, 0, 0}}).status, 136);
  EXPECT_EQ(read({kString, 4, 0, 0x08 | kEqual, 0, ab, {0xAE, 'n', 'a', 'm', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}})
                .status,
            136);
  EXPECT_EQ(read({kString, 4, 0, 0x08 | kEqual, 0, ab, {0x42}}).status, 136);
  // Sent as FB so that nothing follows the two bytes. With an extractor behind them its bytes
  // could be read as the rest of the name, and the descriptor would not end inside it.
  Answer cut = read({kString, 4, 0, 0x08 | kEqual, 0, ab, {0xAC, 'U'}}, true);  // ends inside the name
  EXPECT_EQ(cut.status, 62);
  EXPECT_EQ(cut.block.extendedReadCode, 301);
}

// The attribute loader's batches: rows of 2,053 bytes, 60 to a reply of 123,542 bytes.
class AttributeLoaderReadTest : public testing::DispatcherHarness {};

TEST_F(AttributeLoaderReadTest, SixtyRowsComeInEachReplyOfTheWholeBuffer) {
  constexpr uint16_t kRow = 2053;
  // Exactly sixty records: 2 + 60 * (6 + 2053) = 123542, without a byte to spare.
  constexpr uint32_t kBuffer = 123542;
  store::FileSpec spec = store::testing::makeSpec(kRow, 4096, {{store::testing::bytewiseSegment(1, 3)}});
  ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\x$attrib.ddf")).status, 0);
  Block pos = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\x$attrib.ddf")).block.positionBlock;
  std::vector<uint16_t> objects;
  for (uint16_t id = 0; id < 200; ++id) {
    Bytes r(kRow, ' ');
    // The high byte goes first so that the bytewise key sorts the rows by number.
    r[0] = uint8_t(id >> 8);
    r[1] = uint8_t(id);
    // Rows 3, 10, 17 and so on up to 199 are X, 29 of the 200. The 171 that remain come in replies
    // of 60, 60 and 51.
    r[2] = id % 7 == 3 ? 'X' : 'O';
    if (r[2] == 'O') objects.push_back(id);
    ASSERT_EQ(call(2, 0, pos, r).status, 0);
  }
  ASSERT_EQ(call(12, 0, pos, {}, kRow).status, 0);
  ExtendedRequest r;
  r.signature = "UC";
  r.terms = {FilterTerm{kString, 1, 2, kEqual, 0, {'O'}, {}}};
  r.wanted = 60;
  r.fields = {{kRow, 0}};
  Bytes first = r.bytes();
  ASSERT_EQ(first.size(), 24u);
  // The padding lies behind the descriptor and leaves its own length word alone, so the engine has
  // to go by that word and ignore the rest of the data.
  first.resize(6000);  // the first batch is sent with a data length of 6,000
  Answer batch = call(36, 0, pos, first, kBuffer);
  ASSERT_EQ(batch.status, 0);
  EXPECT_EQ(batch.block.dataLength, kBuffer);
  std::vector<uint16_t> seen;
  // Later batches start after the last row delivered; staying with UC would return that row twice.
  r.signature = "EG";
  // The bound makes a walk that does not come to its end fail the test instead of looping forever.
  for (int calls = 0; calls < 10; ++calls) {
    std::vector<testing::ReplyRecord> records = replyRecords(batch.data());
    for (const testing::ReplyRecord& rec : records) {
      ASSERT_EQ(rec.fields.size(), kRow);
      seen.push_back(uint16_t(rec.fields[0] << 8 | rec.fields[1]));
    }
    // Leaves before the count check, because the last reply ends at the end of the file with fewer
    // than 60 rows.
    if (batch.status != 0) break;
    EXPECT_EQ(records.size(), 60u);
    batch = call(36, 0, pos, r.bytes(), kBuffer);
  }
  EXPECT_EQ(batch.status, 9);
  // Comparing the whole sequence catches a row lost, repeated or out of order where one batch
  // meets the next.
  EXPECT_EQ(seen, objects);
}

}  // namespace
}  // namespace vcde::server
