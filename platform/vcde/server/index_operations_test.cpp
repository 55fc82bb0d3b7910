// Ops 31 and 32 through the dispatcher: an index added over records there are, a
// unique one refused over duplicates, bad key specifications that change nothing, a
// drop that renumbers nothing, and an index with a sequence of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::nameOf;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLength = 16;
constexpr size_t kSegmentBytes = store::FileSpec::kSegmentBytes;
constexpr size_t kSequenceBytes = store::FileSpec::kCollatingSequenceBytes;
constexpr int32_t kAdd128 = 128;  // the library sends op 31's key number plus 128

// u16 id at 0 (key 0), u16 number at 2, 4-byte text at 4.
Bytes row(uint16_t id, uint16_t number, std::string_view text) {
  Bytes r(kLength, 0);
  wire::putU16(r.data(), id);
  wire::putU16(r.data() + 2, number);
  store::testing::putText(r, 4, 4, text);
  return r;
}

// Op 31's data: 16 bytes per segment (more segments flagged on all but the last),
// then the sequence when given.
Bytes keyForm(std::vector<store::KeySegment> segments, const Bytes& sequence = {}) {
  Bytes out;
  for (size_t i = 0; i < segments.size(); ++i) {
    Bytes s(kSegmentBytes, 0);
    uint16_t flags = segments[i].flags | (i + 1 < segments.size() ? store::kSegmentMoreSegments : 0);
    wire::putU16(s.data(), segments[i].position);
    wire::putU16(s.data() + 2, segments[i].length);
    wire::putU16(s.data() + 4, flags);
    s[10] = segments[i].extendedType;
    s[11] = segments[i].nullValue;
    out.insert(out.end(), s.begin(), s.end());
  }
  out.insert(out.end(), sequence.begin(), sequence.end());
  return out;
}

// A sequence that orders bytes in reverse, under `name`.
Bytes reverseSequence(char name) {
  Bytes s(kSequenceBytes, 0);
  s[0] = store::FileSpec::kCollatingSequenceSignature;
  s[1] = uint8_t(name);
  for (int i = 0; i < 256; ++i) s[9 + i] = uint8_t(255 - i);
  return s;
}

store::KeySegment number(uint16_t flags = 0) {
  return store::testing::keySegment(3, 2, store::kKeyTypeUnsignedBinary, flags | store::kSegmentModifiable);
}

class IndexOperationsTest : public testing::DispatcherHarness {
 protected:
  static constexpr const char* kFile = "C:\\data\\ix.dat";

  void SetUp() override {
    DispatcherHarness::SetUp();
    store::FileSpec spec =
        store::testing::makeSpec(kLength, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}});
    ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf(kFile)).status, 0);
    pos_ = open();
  }
  Block open() {
    Answer a = call(0, 0, Block{}, {}, 0, nameOf(kFile));
    EXPECT_EQ(a.status, 0);
    return a.block.positionBlock;
  }
  Answer op(uint32_t code, int32_t key = 0, Bytes data = {}, Bytes keyBytes = {}, const Block* at = nullptr) {
    return call(code, key, at ? *at : pos_, std::move(data), std::max<uint32_t>(kLength, 4096), std::move(keyBytes));
  }
  Bytes stat() { return op(15, 0).data(); }
  Bytes hostBytes(const std::string& name) {
    std::ifstream in(root_.drive_c() + "/data/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  Bytes fileBytes() { return hostBytes("ix.dat"); }
  static uint16_t idOf(const Answer& a) { return wire::getU16(a.block.data.data()); }
  // The ids in the order of key `key`.
  std::vector<uint16_t> walk(int32_t key) {
    std::vector<uint16_t> ids;
    for (Answer a = op(12, key); a.status == 0; a = op(6, key)) ids.push_back(idOf(a));
    return ids;
  }

  Block pos_;
};

// Records from before and after the index order alike; the index serves every get.
TEST_F(IndexOperationsTest, AnIndexOverAThousandRecordsOrdersOldAndNewRecordsAlike) {
  for (uint16_t id = 0; id < 1000; ++id) ASSERT_EQ(op(2, -1, row(id, uint16_t((id * 7919) % 1000), "x")).status, 0);
  ASSERT_EQ(op(31, 1 + kAdd128, keyForm({number(store::kSegmentDuplicates)})).status, 0);
  // Each new value repeats an old one: the new record follows it (slot order).
  for (uint16_t id = 1000; id < 1010; ++id) ASSERT_EQ(op(2, -1, row(id, uint16_t(id - 1000) * 100 + 50, "y")).status, 0);
  std::vector<uint16_t> ids = walk(1);
  ASSERT_EQ(ids.size(), 1010u);
  uint16_t before = 0;
  for (uint16_t id : ids) {
    uint16_t value = id < 1000 ? uint16_t((id * 7919) % 1000) : uint16_t((id - 1000) * 100 + 50);
    EXPECT_LE(before, value);
    before = value;
  }
  Bytes key(2);
  wire::putU16(key.data(), 350);
  Answer equal = op(5, 1, {}, key);
  ASSERT_EQ(equal.status, 0);
  EXPECT_EQ(wire::getU16(equal.block.data.data() + 2), 350);
  EXPECT_LT(idOf(equal), 1000);
  EXPECT_EQ(idOf(op(6, 1)), 1003);
  Bytes s = stat();
  EXPECT_EQ(s[4], 2);                                                   // keys in use
  EXPECT_EQ(wire::getU32(s.data() + 16 + kSegmentBytes + 6), 1010u);    // entries of key 1
  EXPECT_EQ(s[16 + kSegmentBytes + 14], 1);
}

TEST_F(IndexOperationsTest, AUniqueIndexOverDuplicatesAnswers5AndChangesNothing) {
  for (uint16_t id = 0; id < 4; ++id) ASSERT_EQ(op(2, -1, row(id, id == 3 ? 1 : id, "x")).status, 0);
  Bytes before = stat();
  Bytes disk = fileBytes();
  EXPECT_EQ(op(31, 1 + kAdd128, keyForm({number()})).status, 5);
  EXPECT_EQ(stat(), before);
  EXPECT_EQ(fileBytes(), disk);
  EXPECT_EQ(op(12, 1).status, 6);
  // With duplicates allowed it is made.
  EXPECT_EQ(op(31, 1 + kAdd128, keyForm({number(store::kSegmentDuplicates)})).status, 0);
  EXPECT_EQ(walk(1), (std::vector<uint16_t>{0, 1, 3, 2}));
}

// Each bad specification answers its status and leaves the file as it was.
TEST_F(IndexOperationsTest, BadKeySpecificationsAnswerTheirStatusAndChangeNothingOnDisk) {
  ASSERT_EQ(op(2, -1, row(0, 1, "x")).status, 0);
  Bytes badSequence = reverseSequence('R');
  badSequence[0] = 0xAE;
  struct Case {
    const char* what;
    int32_t key;
    Bytes data;
    uint16_t status;
  };
  const Case cases[] = {
      {"segment beyond the record", 1 + kAdd128, keyForm({store::testing::keySegment(15, 4, 0)}), 27},
      {"segment at 0", 1 + kAdd128, keyForm({store::testing::keySegment(0, 2, 0)}), 27},
      {"segment of length 0", 1 + kAdd128, keyForm({store::testing::keySegment(1, 0, 0)}), 29},
      {"integer of 3 bytes", 1 + kAdd128, keyForm({store::testing::keySegment(1, 3, store::kKeyTypeInteger)}), 29},
      {"sequence of form 0xAE", 1 + kAdd128,
       keyForm({store::testing::keySegment(5, 4, 0, store::kSegmentAlternateSequence)}, badSequence), 45},
      {"type without comparison", 1 + kAdd128, keyForm({store::testing::keySegment(5, 4, 12)}), 49},
      {"segments cut short", 1 + kAdd128, Bytes(10, 0), 22},
      {"more segments flagged on the last", 1 + kAdd128,
       keyForm({store::testing::keySegment(5, 4, 0, store::kSegmentMoreSegments)}), 22},
      {"sequence missing", 1 + kAdd128, keyForm({store::testing::keySegment(5, 4, 0, store::kSegmentAlternateSequence)}),
       22},
      {"number in use", 0 + kAdd128, keyForm({number()}), 6},
      {"number above 118", 119 + kAdd128, keyForm({number()}), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes before = stat();
    Bytes disk = fileBytes();
    EXPECT_EQ(op(31, c.key, c.data).status, c.status);
    EXPECT_EQ(stat(), before);
    EXPECT_EQ(fileBytes(), disk);
  }
}

// The page rule: 12 + 8 x (key length + 8) above the page size answers 26.
TEST_F(IndexOperationsTest, AKeyTooLongForTheIndexPageAnswers26) {
  store::FileSpec spec = store::testing::makeSpec(600, 4096, {});
  ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\wide.dat")).status, 0);
  Answer wide = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\wide.dat"));
  ASSERT_EQ(wide.status, 0);
  Bytes key = keyForm({store::testing::keySegment(1, 250, 0, store::kSegmentMoreSegments),
                       store::testing::keySegment(251, 6, 0)});
  EXPECT_EQ(call(31, kAdd128, wide.block.positionBlock, key, 4096).status, 29) << "longer than 255";
  Bytes fits = keyForm({store::testing::keySegment(1, 255, 0)});
  EXPECT_EQ(call(31, kAdd128, wide.block.positionBlock, fits, 4096).status, 0);
  store::FileSpec small = store::testing::makeSpec(300, 512, {});
  ASSERT_EQ(call(14, -1, Block{}, small.serialise(), 0, nameOf("C:\\data\\small.dat")).status, 0);
  Answer narrow = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\small.dat"));
  Bytes before = hostBytes("small.dat");
  EXPECT_EQ(call(31, kAdd128, narrow.block.positionBlock, keyForm({store::testing::keySegment(1, 60, 0)}), 512).status,
            26);
  EXPECT_EQ(hostBytes("small.dat"), before);
}

TEST_F(IndexOperationsTest, DroppingKeyOneOfThreeLeavesKeyTwoUnderItsNumber) {
  for (uint16_t id = 0; id < 3; ++id) ASSERT_EQ(op(2, -1, row(id, uint16_t(9 - id), "x")).status, 0);
  ASSERT_EQ(op(31, 1 + kAdd128, keyForm({number(store::kSegmentDuplicates)})).status, 0);
  ASSERT_EQ(op(31, 2 + kAdd128, keyForm({store::testing::keySegment(5, 4, 0, store::kSegmentDuplicates)})).status, 0);
  Block other = open();
  ASSERT_EQ(op(12, 1, {}, {}, &other).status, 0);  // another cursor stands on key 1
  ASSERT_EQ(op(32, 1).status, 0);
  EXPECT_EQ(op(6, 1, {}, {}, &other).status, 6);
  EXPECT_EQ(op(12, 1).status, 6);
  EXPECT_EQ(op(32, 1 + kAdd128).status, 6) << "already dropped";
  EXPECT_EQ(walk(2), (std::vector<uint16_t>{0, 1, 2}));
  Bytes s = stat();
  EXPECT_EQ(s[4], 2);
  EXPECT_EQ(s[16 + 14], 0);
  EXPECT_EQ(s[16 + kSegmentBytes + 14], 2);
  // The numbers stay after a reopen, and a new key 1 takes the free number.
  Block again = open();
  EXPECT_EQ(op(12, 2, {}, {}, &again).status, 0);
  EXPECT_EQ(op(31, 1 + kAdd128, keyForm({number(store::kSegmentDuplicates)})).status, 0);
  EXPECT_EQ(walk(1), (std::vector<uint16_t>{2, 1, 0}));
}

// An index with a sequence the file does not have: a second sequence in stat, its
// place at byte 15 of the index's segments, and its order in the index.
TEST_F(IndexOperationsTest, AnIndexWithItsOwnSequenceShowsAsASecondSequence) {
  for (uint16_t id = 0; id < 3; ++id) ASSERT_EQ(op(2, -1, row(id, 0, std::string(1, char('a' + id)))).status, 0);
  store::KeySegment text = store::testing::keySegment(5, 1, 0, store::kSegmentAlternateSequence);
  ASSERT_EQ(op(31, 1 + kAdd128, keyForm({text}, reverseSequence('A'))).status, 0);
  ASSERT_EQ(op(31, 2 + kAdd128, keyForm({text}, reverseSequence('B'))).status, 0);
  ASSERT_EQ(op(31, 3 + kAdd128, keyForm({text}, reverseSequence('A'))).status, 0);
  Bytes s = stat();
  size_t segments = 16 + 4 * kSegmentBytes;
  ASSERT_EQ(s.size(), segments + 2 * kSequenceBytes);
  EXPECT_EQ(s[16 + kSegmentBytes + 15], 0) << "the first one added is the file's default";
  EXPECT_EQ(s[16 + 2 * kSegmentBytes + 15], 1);
  EXPECT_EQ(s[16 + 3 * kSegmentBytes + 15], 0);
  EXPECT_EQ(s[segments + 1], 'A');
  EXPECT_EQ(s[segments + kSequenceBytes + 1], 'B');
  EXPECT_EQ(walk(2), (std::vector<uint16_t>{2, 1, 0}));
  // Dropping the key of the other sequence leaves only the default.
  ASSERT_EQ(op(32, 2).status, 0);
  EXPECT_EQ(stat().size(), 16 + 3 * kSegmentBytes + kSequenceBytes);
}

// Before 0x60 the library asks for a case-insensitive key as 0x0020 without a sequence:
// the form ends with the segments and the index ignores case; from 0x60 on it is short.
TEST_F(IndexOperationsTest, AFileBefore0x60TakesASequenceFlagWithoutASequenceAsNoCase) {
  store::KeySegment text = store::testing::keySegment(5, 4, 0, store::kSegmentAlternateSequence);
  EXPECT_EQ(op(31, 1 + kAdd128, keyForm({text})).status, 22) << "0x60";
  store::FileSpec spec =
      store::testing::makeSpec(kLength, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}});
  spec.version = 0x50;
  ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\old.dat")).status, 0);
  Answer old = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\old.dat"));
  ASSERT_EQ(old.status, 0);
  Block at = old.block.positionBlock;
  ASSERT_EQ(op(2, -1, row(7, 0, "ABC"), {}, &at).status, 0);
  ASSERT_EQ(op(31, 1 + kAdd128, keyForm({text}), {}, &at).status, 0);
  Bytes key(4, 0);
  store::testing::putText(key, 0, 4, "abc");
  Answer found = op(5, 1, {}, key, &at);
  ASSERT_EQ(found.status, 0);
  EXPECT_EQ(idOf(found), 7);
}

TEST_F(IndexOperationsTest, AReadOnlyCursorAnswers46) {
  Answer readOnly = call(0, -2, Block{}, {}, 0, nameOf(kFile));
  ASSERT_EQ(readOnly.status, 0);
  Block at = readOnly.block.positionBlock;
  EXPECT_EQ(op(31, 1 + kAdd128, keyForm({number()}), {}, &at).status, 46);
  EXPECT_EQ(op(32, 0, {}, {}, &at).status, 46);
}

}  // namespace
}  // namespace vcde::server
