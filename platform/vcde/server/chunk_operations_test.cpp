// Chunk requests through the dispatcher: a long value written in pieces and read
// back, the ends of a record, truncation, keys under a chunk write, the descriptors
// refused, and the currency they leave alone.
#include <gtest/gtest.h>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::nameOf;
using Bytes = std::vector<uint8_t>;

// The variable part of a record starts at this offset, so the tests write long values from kFixed
// on.
constexpr uint16_t kFixed = 16;
constexpr uint32_t kInline = 0x80000000;
constexpr uint32_t kByReference = 0x80000001;
constexpr uint32_t kTruncate = 0x80000004;

// u16 id at 0 (key 0, unique), u16 code at 2 (key 1, unique), then fill.
Bytes row(uint16_t id, uint16_t code) {
  Bytes r(kFixed, '.');
  wire::putU16(r.data(), id);
  wire::putU16(r.data() + 2, code);
  return r;
}

// The engine reads the first 20 bytes; the 8 zero bytes behind them show that a longer buffer is
// accepted.
Bytes readDescriptor(const Bytes& position, uint32_t offset, uint32_t length, uint32_t subfunction = kInline,
                     uint32_t count = 1) {
  Bytes d(28, 0);
  std::copy(position.begin(), position.end(), d.begin());
  wire::putU32(d.data() + 4, subfunction);
  wire::putU32(d.data() + 8, count);
  wire::putU32(d.data() + 12, offset);
  wire::putU32(d.data() + 16, length);
  return d;
}

Bytes writeDescriptor(uint32_t offset, const Bytes& bytes, uint32_t subfunction = kInline, uint32_t count = 1) {
  Bytes d(16, 0);
  wire::putU32(d.data(), subfunction);
  wire::putU32(d.data() + 4, count);
  wire::putU32(d.data() + 8, offset);
  wire::putU32(d.data() + 12, uint32_t(bytes.size()));
  d.insert(d.end(), bytes.begin(), bytes.end());
  return d;
}

Bytes truncateDescriptor(uint32_t end) {
  Bytes d(8, 0);
  wire::putU32(d.data(), kTruncate);
  wire::putU32(d.data() + 4, end);
  return d;
}

// Drops the last data byte but keeps the length field, so the descriptor promises one byte more
// than it carries. The input must not be empty.
Bytes shortened(Bytes b) {
  b.pop_back();
  return b;
}

// Each test starts with a variable-length file of three records, ids 0 to 2 with codes 100 to 102,
// and pos_ as the open cursor on it. Tests that need another file or client open their own cursor
// beside it.
class ChunkOperationsTest : public testing::DispatcherHarness {
 protected:
  void SetUp() override {
    DispatcherHarness::SetUp();
    pos_ = make("C:\\data\\long.dat", store::kFileVariableRecords, 0x60);
    for (uint16_t id = 0; id < 3; ++id) ASSERT_EQ(op(2, -1, row(id, uint16_t(100 + id))).status, 0);
  }
  Block make(const std::string& name, uint16_t fileFlags, uint8_t version) {
    // Segment positions count from 1, so 1 and 3 here are the offsets 0 and 2 that row fills.
    store::FileSpec spec = store::testing::makeSpec(
        kFixed, 512,
        {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)},
         {store::testing::keySegment(3, 2, store::kKeyTypeUnsignedBinary)}});
    spec.fileFlags = fileFlags;
    spec.version = version;
    EXPECT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf(name)).status, 0);
    Answer a = call(0, 0, Block{}, {}, 0, nameOf(name));
    EXPECT_EQ(a.status, 0);
    return a.block.positionBlock;
  }
  // The block in the answer is not stored back, so pos_ keeps naming the cursor by the block its
  // open returned. Passing `at` sends the request through another cursor instead.
  Answer op(uint32_t code, int32_t key = 0, Bytes data = {}, uint32_t room = 8192, Bytes keyBytes = {},
            const Block* at = nullptr) {
    return call(code, key, at ? *at : pos_, std::move(data), room, std::move(keyBytes));
  }
  // Stands on record `id` by key 0 and answers its position.
  Bytes standOn(uint16_t id) {
    Bytes key(2);
    wire::putU16(key.data(), id);
    EXPECT_EQ(op(5, 0, {}, 8192, key).status, 0);
    // The position goes straight into the first field of a read descriptor, and stays usable after
    // the cursor has moved elsewhere.
    return op(22).data();
  }
  // The length is also the buffer room. It may exceed the record, in which case the answer is
  // simply shorter.
  Bytes readAll(const Bytes& position, uint32_t length) {
    Answer a = op(23, -2, readDescriptor(position, 0, length), length);
    EXPECT_EQ(a.status, 0);
    return a.data();
  }

  Block pos_;
};

TEST_F(ChunkOperationsTest, ALongValueWrittenInPiecesReadsBackEqual) {
  Bytes position = standOn(1);
  Bytes value(10000);
  // The i / 256 term keeps the pattern from repeating every 256 bytes: a piece stored 4096 bytes
  // off would differ by 16 in each byte.
  for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i * 7 + i / 256);
  uint32_t offset = 0;
  // The pieces land at offsets 16, 4112 and 8208, each starting exactly at the record's end, and
  // sum to 10000 bytes.
  for (uint32_t piece : {4096u, 4096u, 1808u}) {
    Bytes bytes(value.begin() + offset, value.begin() + offset + piece);
    ASSERT_EQ(op(53, -2, writeDescriptor(kFixed + offset, bytes)).status, 0);
    offset += piece;
  }
  Bytes whole = readAll(position, kFixed + 10000);
  ASSERT_EQ(whole.size(), kFixed + 10000u);
  EXPECT_EQ(Bytes(whole.begin() + kFixed, whole.end()), value);
  EXPECT_EQ(Bytes(whole.begin(), whole.begin() + kFixed), row(1, 101));
  // In pieces: short returns at the end are normal.
  Bytes pieces;
  // The last read, at 8208, asks for 4096 bytes and gets the 1808 that remain, still with status
  // 0.
  for (uint32_t at = kFixed; at < kFixed + 10000; at += 4096) {
    Answer a = op(23, -2, readDescriptor(position, at, 4096), 4096);
    ASSERT_EQ(a.status, 0);
    Bytes got = a.data();
    pieces.insert(pieces.end(), got.begin(), got.end());
  }
  EXPECT_EQ(pieces, value);
  // The room bounds the answer.
  EXPECT_EQ(op(23, -2, readDescriptor(position, kFixed, 4096), 100).block.dataLength, 100u);
  // Offset 10016 equals the record's length and is the first one refused.
  Answer past = op(23, -2, readDescriptor(position, kFixed + 10000, 10));
  EXPECT_EQ(past.status, 103);
  EXPECT_EQ(past.block.dataLength, 0u);
}

TEST_F(ChunkOperationsTest, TruncationCutsOnlyTheVariablePart) {
  Bytes position = standOn(2);
  ASSERT_EQ(op(53, -2, writeDescriptor(kFixed, Bytes(300, 'v'))).status, 0);
  // The record is 316 bytes long now. A new end of 317 lies past it (103), 15 would cut into the
  // fixed part (62), and 316 changes nothing but succeeds.
  EXPECT_EQ(op(53, -2, truncateDescriptor(kFixed + 301)).status, 103);
  EXPECT_EQ(op(53, -2, truncateDescriptor(kFixed - 1)).status, 62);
  EXPECT_EQ(op(53, -2, truncateDescriptor(kFixed + 300)).status, 0);
  ASSERT_EQ(op(53, -2, truncateDescriptor(kFixed + 10)).status, 0);
  EXPECT_EQ(readAll(position, 4096).size(), kFixed + 10u);
  ASSERT_EQ(op(53, -2, truncateDescriptor(kFixed)).status, 0);
  EXPECT_EQ(readAll(position, 4096), row(2, 102));
  // The record ends at 16 again, so a write at 17 would leave a gap of one byte; a write at 16
  // would append.
  EXPECT_EQ(op(53, -2, writeDescriptor(kFixed + 1, Bytes{1})).status, 103) << "beyond the end";
}

TEST_F(ChunkOperationsTest, AChunkOverAKeyReindexesOrAnswers5) {
  standOn(0);
  Bytes taken(2);
  wire::putU16(taken.data(), 101);
  // Offset 2 holds the code of record 0, and 101 already belongs to record 1, so the unique key
  // refuses the write.
  EXPECT_EQ(op(53, -2, writeDescriptor(2, taken)).status, 5);
  Bytes fresh(2);
  wire::putU16(fresh.data(), 777);
  ASSERT_EQ(op(53, -2, writeDescriptor(2, fresh)).status, 0);
  Answer found = op(5, 1, {}, 8192, fresh);
  ASSERT_EQ(found.status, 0);
  EXPECT_EQ(wire::getU16(found.block.data.data()), 0);
  wire::putU16(fresh.data(), 100);
  EXPECT_EQ(op(5, 1, {}, 8192, fresh).status, 4) << "the old value left the index";
}

// The currency stays: next goes on from where the cursor stood, and an update of
// the record it stands on is not refused as stale.
TEST_F(ChunkOperationsTest, ChunkRequestsLeaveTheCurrencyAsItWas) {
  Bytes position = standOn(1);
  ASSERT_EQ(op(53, -2, writeDescriptor(kFixed, Bytes(50, 'x'))).status, 0);
  // The cursor stands on record 0 while the read names record 1 by position. Had the read moved
  // the cursor, the next record would be 2 and not 1.
  standOn(0);
  ASSERT_EQ(op(23, -2, readDescriptor(position, 0, 10)).status, 0);
  EXPECT_EQ(wire::getU16(op(6).block.data.data()), 1);
  standOn(1);
  // Offset 4 lies behind both keys, so the write changes only the record's stamp and bytes. The
  // update after it succeeds because the cursor took over the new stamp.
  ASSERT_EQ(op(53, -2, writeDescriptor(4, Bytes{'a', 'b'})).status, 0);
  EXPECT_EQ(op(3, 0, row(1, 555)).status, 0);
}

TEST_F(ChunkOperationsTest, MalformedRequestsAnswerTheirStatus) {
  // The write cases need a current record: without one, the wrong count and the short data would
  // answer 8 before their own checks are reached. None of the refused requests moves the cursor.
  Bytes position = standOn(1);
  struct Case {
    const char* what;
    uint32_t op;
    Bytes data;
    uint16_t status;
  };
  const Case cases[] = {
      {"read by reference", 23, readDescriptor(position, 0, 10, kByReference), 62},
      {"read of two chunks", 23, readDescriptor(position, 0, 10, kInline, 2), 62},
      {"read descriptor short", 23, Bytes(19, 0), 62},
      {"read of a free slot", 23, readDescriptor(Bytes{0, 0, 6, 8}, 0, 10), 43},
      {"write by reference", 53, writeDescriptor(kFixed, Bytes(4, 0), kByReference), 62},
      {"write of two chunks", 53, writeDescriptor(kFixed, Bytes(4, 0), kInline, 2), 62},
      {"write shorter than its length", 53, shortened(writeDescriptor(kFixed, Bytes(4, 0))), 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(op(c.op, -2, c.data).status, c.status);
  }
  // This has the size of a valid truncate, so only the subfunction can be the cause of the 62.
  Bytes other = truncateDescriptor(kFixed);
  wire::putU32(other.data(), 0x80000002);
  EXPECT_EQ(op(53, -2, other).status, 62);
  EXPECT_EQ(op(53, 0, writeDescriptor(kFixed, Bytes(4, 0))).status, 1) << "only key -2";
  // Deleting the current record leaves the cursor on none, and a well-formed descriptor then
  // answers 8.
  ASSERT_EQ(op(4).status, 0);
  EXPECT_EQ(op(53, -2, writeDescriptor(kFixed, Bytes(4, 0))).status, 8) << "no current record";
  // Nothing has positioned this new cursor, so 46 in place of 8 shows that the read-only refusal
  // comes before the check for a current record.
  Answer readOnly = call(0, -2, Block{}, {}, 0, nameOf("C:\\data\\long.dat"));
  EXPECT_EQ(op(53, -2, writeDescriptor(kFixed, Bytes(4, 0)), 8192, {}, &readOnly.block.positionBlock).status, 46);
}

TEST_F(ChunkOperationsTest, FixedRecordsDoNotGrowAndOldFilesAnswer41) {
  Block fixed = make("C:\\data\\fixed.dat", 0, 0x60);
  ASSERT_EQ(op(2, 0, row(9, 9), 8192, {}, &fixed).status, 0);
  // Four bytes at offset 14 would end at 18, past the fixed 16; at offset 12 they end exactly at
  // 16 and are accepted.
  EXPECT_EQ(op(53, -2, writeDescriptor(kFixed - 2, Bytes(4, 0)), 8192, {}, &fixed).status, 62);
  EXPECT_EQ(op(53, -2, writeDescriptor(kFixed - 4, Bytes(4, 'z')), 8192, {}, &fixed).status, 0);
  Block old = make("C:\\data\\old.dat", store::kFileVariableRecords, 0x50);
  ASSERT_EQ(op(2, 0, row(9, 9), 8192, {}, &old).status, 0);
  EXPECT_EQ(op(53, -2, writeDescriptor(kFixed, Bytes(4, 0)), 8192, {}, &old).status, 41);
  // The position is a real one of the old file, so the 41 that follows comes from the version
  // alone.
  Bytes position = op(22, 0, {}, 8192, {}, &old).data();
  EXPECT_EQ(op(23, -2, readDescriptor(position, 0, 4), 8192, {}, &old).status, 41);
}

// A chunk write is a change like an update: undone by an abort, locked to others.
TEST_F(ChunkOperationsTest, AnAbortRestoresALongValueThatChunkWritesGrewAndCut) {
  Bytes position = standOn(1);
  ASSERT_EQ(op(53, -2, writeDescriptor(kFixed, Bytes(3000, 'a'))).status, 0);
  const Bytes before = readAll(position, 8192);
  ASSERT_EQ(call(19, 0, Block{}, {}, 0, Bytes(4, 0)).status, 0);
  // Inside the transaction the record grows from 3016 to 8016 bytes, has 20 bytes overwritten, and
  // is cut to 116, so the abort has to undo growth, overwriting and truncation together.
  ASSERT_EQ(op(53, -2, writeDescriptor(kFixed + 3000, Bytes(5000, 'g'))).status, 0);
  ASSERT_EQ(op(53, -2, writeDescriptor(kFixed + 10, Bytes(20, 'w'))).status, 0);
  ASSERT_EQ(op(53, -2, truncateDescriptor(kFixed + 100)).status, 0);
  ASSERT_EQ(readAll(position, 8192).size(), kFixed + 100u);

  Block other = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\long.dat"), 2).block.positionBlock;
  Bytes key(2);
  wire::putU16(key.data(), 1);
  // The second client can still read the changed record; only its chunk write meets the lock and
  // answers 84.
  ASSERT_EQ(call(5, 0, other, {}, 8192, key, 2).status, 0);
  EXPECT_EQ(call(53, -2, other, writeDescriptor(kFixed, Bytes(4, 'x')), 0, {}, 2).status, 84);

  ASSERT_EQ(call(21, 0, Block{}, {}, 0, Bytes(4, 0)).status, 0);
  // The position was taken before the transaction and must still lead to the record, now with its
  // 3016 bytes again.
  EXPECT_EQ(readAll(position, 8192), before);
}

}  // namespace
}  // namespace vcde::server
