/*
 * Checks that encoding a FileHeader and decoding it again gives back the same header, and that
 * decode refuses areas of the wrong size or with contents no create allows. fullHeader serves the
 * round trips and the size test; oneKey is small and has no sequence, so single bytes can be
 * damaged at fixed offsets. Each damage case changes a fresh encoding, and no state passes between
 * the tests.
 */
#include "platform/vcde/store/file_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/vcde/store/testing/spec_maker.h"

namespace vcde::store {
namespace {

using testing::keySegment;
using testing::makeSpec;

// Sets each FileHeader member but slotKeyPointers to something other than its default, so a field
// lost in encode or decode shows up in a comparison.
FileHeader fullHeader() {
  FileHeader header;
  header.spec = makeSpec(60, 1024,
                         {{keySegment(1, 4, kKeyTypeInteger)},
                          {keySegment(5, 6, kKeyTypeString, kSegmentAlternateSequence), keySegment(11, 2, kKeyTypeUnsignedBinary)}},
                         {false, true});
  header.spec.version = 0x95;
  header.spec.fileFlags = kFileVariableRecords | kFileBlankTruncation;
  header.spec.reservedDuplicatePointers = 2;
  header.spec.preallocatedPages = 9;
  header.spec.segments[1].nullValue = ' ';
  header.spec.collatingSequence.assign(FileSpec::kCollatingSequenceBytes, 0);
  header.spec.collatingSequence[0] = FileSpec::kCollatingSequenceSignature;
  // The table follows 9 leading bytes and ends exactly at 265 (9 + 256). Being reversed, it
  // differs from a zeroed or shifted copy.
  for (int i = 0; i < 256; ++i) header.spec.collatingSequence[9 + i] = uint8_t(255 - i);
  OwnerName owner;
  std::memcpy(owner.data(), "__NS____", 8);
  header.ownerName = owner;
  header.ownerMode = 3;
  header.securityRecord.assign(52, 0x5C);
  return header;
}

TEST(FileHeaderTest, EveryFieldRoundTrips) {
  for (const FileHeader& header : {fullHeader(), FileHeader{makeSpec(39, 512, {}), std::nullopt, 0, {}}}) {
    std::vector<uint8_t> bytes = header.encode();
    FileHeader back;
    ASSERT_EQ(FileHeader::decode(bytes, &back), kStatusSuccess);
    EXPECT_EQ(back.spec.serialise(), header.spec.serialise());
    // serialise leaves out key numbers and sequence places, so the stat form has to be compared as
    // well.
    EXPECT_EQ(back.spec.statForm(true), header.spec.statForm(true)) << "key numbers";
    EXPECT_EQ(back.ownerName, header.ownerName);
    EXPECT_EQ(back.ownerMode, header.ownerMode);
    EXPECT_EQ(back.securityRecord, header.securityRecord);
    EXPECT_EQ(back.encode(), bytes);
  }
}

// Keys added and dropped: sparse numbers, a second sequence and the slots' key
// pointers of the keys as created.
TEST(FileHeaderTest, SparseKeysAndAnotherSequenceRoundTrip) {
  FileHeader header = fullHeader();
  header.slotKeyPointers = 1;
  std::vector<uint8_t> other = header.spec.collatingSequence;
  // The default holds 255 here. One differing byte makes this a distinct sequence, which addKey
  // must keep in otherSequences instead of reusing the default.
  other[9] = 7;
  ASSERT_EQ(header.spec.addKey(5, {keySegment(20, 3, kKeyTypeString, kSegmentAlternateSequence)}, other),
            kStatusSuccess);
  ASSERT_TRUE(header.spec.dropKey(0));
  FileHeader back;
  ASSERT_EQ(FileHeader::decode(header.encode(), &back), kStatusSuccess);
  EXPECT_EQ(back.spec.keyNumbers(), (std::vector<uint32_t>{1, 5}));
  ASSERT_EQ(back.spec.otherSequences.size(), 1u);
  EXPECT_EQ(back.spec.otherSequences[0], other);
  EXPECT_EQ(back.slotKeyPointers, 1);
  EXPECT_EQ(back.encode(), header.encode());
}

TEST(FileHeaderTest, EveryShorterOrLongerAreaIsRefused) {
  std::vector<uint8_t> bytes = fullHeader().encode();
  FileHeader back;
  for (size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_EQ(FileHeader::decode(std::span(bytes).first(size), &back), kStatusIoError) << size;
  }
  bytes.push_back(0);
  EXPECT_EQ(FileHeader::decode(bytes, &back), kStatusIoError);
}

// Offsets in the encoding of a header of one 2-segment key and no sequence.
constexpr size_t kSequenceCountAt = 12;
// Holds only without sequences: each one stored would move the keys 265 bytes further.
constexpr size_t kKeyCountAt = 13;
constexpr size_t kFirstKeyAt = 14;

FileHeader oneKey() {
  FileHeader header;
  header.spec = makeSpec(20, 512, {{keySegment(1, 4, kKeyTypeInteger, kSegmentMoreSegments), keySegment(5, 4, kKeyTypeString)}});
  return header;
}

TEST(FileHeaderTest, AreasThatNoCreateCouldMakeAreRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Three bytes of key number, sequence index and segment count, then two 8-byte segments: 14 + 3
  // + 16 = 33. The access mode is at 34, the name starts at 35 and the security-record length is
  // at 43.
  const size_t ownerAt = kFirstKeyAt + 3 + 2 * 8;
  // In the case beyond the record, the second segment keeps its length of 4, so position 19 makes
  // it end at byte 22 of a 20-byte record.
  const Case cases[] = {
      {"another format", [](std::vector<uint8_t>& b) { b[0] = 3; }},
      {"page size 700", [](std::vector<uint8_t>& b) { b[3] = 700 & 0xFF, b[4] = 700 >> 8; }},
      {"version 0x40", [](std::vector<uint8_t>& b) { b[5] = 0x40; }},
      {"two sequences not there", [](std::vector<uint8_t>& b) { b[kSequenceCountAt] = 2; }},
      {"key number 119", [](std::vector<uint8_t>& b) { b[kFirstKeyAt] = 119; }},
      {"a sequence index without a sequence", [](std::vector<uint8_t>& b) { b[kFirstKeyAt + 1] = 0; }},
      {"no segments", [](std::vector<uint8_t>& b) { b[kFirstKeyAt + 2] = 0; }},
      {"one segment where two are", [](std::vector<uint8_t>& b) { b[kFirstKeyAt + 2] = 1; }},
      {"the last segment says more follow", [](std::vector<uint8_t>& b) { b[kFirstKeyAt + 3 + 8 + 4] |= 0x10; }},
      {"a segment beyond the record", [](std::vector<uint8_t>& b) { b[kFirstKeyAt + 3 + 8] = 19; }},
      {"more keys than are stored", [](std::vector<uint8_t>& b) { b[kKeyCountAt] = 2; }},
      {"owner flag 2", [=](std::vector<uint8_t>& b) { b[ownerAt] = 2; }},
      {"a name without its flag", [=](std::vector<uint8_t>& b) { b[ownerAt + 2] = 'x'; }},
      {"a security record of 249 bytes",
       [=](std::vector<uint8_t>& b) {
         // The area grows by the same 249 bytes, so its size agrees with the length field and the
         // 248-byte limit is what refuses it.
         b[ownerAt + 10] = 249;
         b.resize(b.size() + 249, 0);
       }},
  };
  FileHeader back;
  // The undamaged area must pass first, or the refusals below would prove nothing.
  ASSERT_EQ(FileHeader::decode(oneKey().encode(), &back), kStatusSuccess);
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = oneKey().encode();
    c.damage(bytes);
    EXPECT_EQ(FileHeader::decode(bytes, &back), kStatusIoError) << c.what;
  }
  FileHeader largest = oneKey();
  largest.securityRecord.assign(FileHeader::kMaxSecurityRecord, 1);
  EXPECT_EQ(FileHeader::decode(largest.encode(), &back), kStatusSuccess);
  EXPECT_EQ(back.securityRecord.size(), FileHeader::kMaxSecurityRecord);
}

}  // namespace
}  // namespace vcde::store
