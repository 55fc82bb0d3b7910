#include "platform/vcde/store/file_spec.h"

#include <gtest/gtest.h>

#include <functional>

namespace vcde::store {
namespace {

KeySegment segment(uint16_t position, uint16_t length, uint16_t flags, uint8_t type) {
  KeySegment s;
  s.position = position;
  s.length = length;
  s.flags = uint16_t(flags | kSegmentExtendedType);
  s.extendedType = type;
  return s;
}

// Record of 100 bytes: key 0 an 8-byte integer at 1, key 1 a string at 9 (10 bytes)
// followed by an unsigned 2-byte segment at 19, duplicates allowed.
FileSpec twoKeys() {
  FileSpec spec;
  spec.recordLength = 100;
  spec.pageSize = 1024;
  spec.keyCount = 2;
  spec.version = 0x60;
  spec.fileFlags = 0x02;
  spec.reservedDuplicatePointers = 3;
  spec.preallocatedPages = 7;
  spec.segments = {segment(1, 8, 0, kKeyTypeInteger),
                   segment(9, 10, kSegmentDuplicates | kSegmentMoreSegments, kKeyTypeString),
                   segment(19, 2, kSegmentDuplicates, kKeyTypeUnsignedBinary)};
  spec.segments[1].keyNumber = spec.segments[2].keyNumber = 1;
  return spec;
}

TEST(FileSpecTest, CreateFormRoundTripsThroughParseAndSerialise) {
  FileSpec spec = twoKeys();
  std::vector<uint8_t> bytes = spec.serialise();
  ASSERT_EQ(bytes.size(), 16u + 3 * 16);
  EXPECT_EQ(bytes[0], 100);
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 1024);
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[16 + 16 + 4], kSegmentDuplicates | kSegmentMoreSegments);
  EXPECT_EQ(bytes[16 + 16 + 14], 1);  // key number of the second key's first segment

  // A create request is larger and zero-filled; the extra bytes are ignored.
  bytes.resize(473, 0);
  FileSpec parsed;
  ASSERT_EQ(FileSpec::parse(bytes, &parsed), kStatusSuccess);
  EXPECT_EQ(parsed.serialise(), spec.serialise());
  EXPECT_EQ(parsed.validate(), kStatusSuccess);
  EXPECT_EQ(parsed.keyLength(0), 8u);
  EXPECT_EQ(parsed.keyLength(1), 12u);
  EXPECT_FALSE(parsed.keyAllowsDuplicates(0));
  EXPECT_TRUE(parsed.keyAllowsDuplicates(1));
}

TEST(FileSpecTest, CollatingSequenceTravelsAfterTheSegments) {
  FileSpec spec = twoKeys();
  spec.segments[1].flags |= kSegmentAlternateSequence;
  spec.collatingSequence.assign(FileSpec::kCollatingSequenceBytes, 0xAC);
  std::vector<uint8_t> bytes = spec.serialise();
  ASSERT_EQ(bytes.size(), 16u + 3 * 16 + 265);
  FileSpec parsed;
  ASSERT_EQ(FileSpec::parse(bytes, &parsed), kStatusSuccess);
  EXPECT_EQ(parsed.collatingSequence, spec.collatingSequence);
  bytes.pop_back();
  EXPECT_EQ(FileSpec::parse(bytes, &parsed), kStatusDataBufferTooShort);
}

TEST(FileSpecTest, ShortCreateFormsAnswerDataBufferTooShort) {
  std::vector<uint8_t> bytes = twoKeys().serialise();
  FileSpec parsed;
  for (size_t size : {size_t(0), size_t(15), size_t(16), size_t(16 + 16), bytes.size() - 1}) {
    EXPECT_EQ(FileSpec::parse(std::span(bytes).first(size), &parsed), kStatusDataBufferTooShort)
        << size;
  }
  // The last key's segment says more follow but the buffer ends.
  FileSpec runaway = twoKeys();
  runaway.segments[2].flags |= kSegmentMoreSegments;
  EXPECT_EQ(FileSpec::parse(runaway.serialise(), &parsed), kStatusDataBufferTooShort);
}

TEST(FileSpecTest, ValidationAnswersTheStatusOfTheFault) {
  struct Case {
    const char* what;
    std::function<void(FileSpec&)> change;
    Status status;
  };
  const Case cases[] = {
      {"page size 4096", [](FileSpec& s) { s.pageSize = 4096; }, kStatusSuccess},
      {"page size 512", [](FileSpec& s) { s.pageSize = 512; }, kStatusSuccess},
      {"page size 1536", [](FileSpec& s) { s.pageSize = 1536; }, kStatusSuccess},
      {"page size 0", [](FileSpec& s) { s.pageSize = 0; }, kStatusPageSize},
      {"page size 511", [](FileSpec& s) { s.pageSize = 511; }, kStatusPageSize},
      {"page size 1000", [](FileSpec& s) { s.pageSize = 1000; }, kStatusPageSize},
      {"page size 4608", [](FileSpec& s) { s.pageSize = 4608; }, kStatusPageSize},
      {"record length 0",
       [](FileSpec& s) {
         s.recordLength = 0;
         s.keyCount = 0;
         s.segments.clear();
       },
       kStatusRecordLength},
      {"record fills a page", [](FileSpec& s) { s.recordLength = 1024 - 16; }, kStatusSuccess},
      {"record beyond a page", [](FileSpec& s) { s.recordLength = 1024 - 15; },
       kStatusRecordLength},
      {"no keys",
       [](FileSpec& s) {
         s.keyCount = 0;
         s.segments.clear();
       },
       kStatusSuccess},
      {"segment at position 0", [](FileSpec& s) { s.segments[0].position = 0; },
       kStatusKeyPosition},
      {"segment ends at the record end", [](FileSpec& s) { s.segments[0].position = 93; },
       kStatusSuccess},
      {"segment beyond the record", [](FileSpec& s) { s.segments[0].position = 94; },
       kStatusKeyPosition},
      {"segment longer than the record",
       [](FileSpec& s) {
         s.segments[1].length = 200;
         s.segments[1].extendedType = kKeyTypeString;
       },
       kStatusKeyPosition},
      {"segment of length 0", [](FileSpec& s) { s.segments[1].length = 0; }, kStatusKeyLength},
      {"integer of 3 bytes", [](FileSpec& s) { s.segments[0].length = 3; }, kStatusKeyLength},
      {"unsigned of 16 bytes", [](FileSpec& s) { s.segments[2].length = 16; }, kStatusKeyLength},
      {"integer without the extended flag is bytes",
       [](FileSpec& s) {
         s.segments[0].length = 3;
         s.segments[0].flags &= ~kSegmentExtendedType;
       },
       kStatusSuccess},
      {"float type", [](FileSpec& s) { s.segments[0].extendedType = 2; }, kStatusExtendedKeyType},
      {"key of 256 bytes",
       [](FileSpec& s) {
         s.recordLength = 300;
         s.segments[1].length = 254;
       },
       kStatusKeyLength},
      {"key of 255 bytes",
       [](FileSpec& s) {
         s.recordLength = 300;
         s.segments[1].length = 253;
       },
       kStatusSuccess},
      {"keys beyond the header page",
       [](FileSpec& s) {
         s.pageSize = 512;
         s.keyCount = 30;
         s.segments.assign(30, segment(1, 8, 0, kKeyTypeInteger));
       },
       kStatusNumberOfKeys},
      {"keys filling the header page",
       [](FileSpec& s) {
         s.pageSize = 512;
         s.keyCount = 29;
         s.segments.assign(29, segment(1, 8, 0, kKeyTypeInteger));
       },
       kStatusSuccess},
      {"key count beyond the segments", [](FileSpec& s) { s.keyCount = 3; }, kStatusNumberOfKeys},
  };
  for (const Case& c : cases) {
    FileSpec spec = twoKeys();
    c.change(spec);
    EXPECT_EQ(spec.validate(), c.status) << c.what;
  }
}

}  // namespace
}  // namespace vcde::store
