/*
 * Checks how a file specification is read from and written to its byte form, which status
 * validation gives for each fault, and how the stat form is built. Two fixtures feed the tests:
 * twoKeys gives a valid FileSpec in memory that a test serialises or spoils, and fileDdfRequest
 * gives raw request bytes that go through fromCreateForm. The table tests build a fresh fixture
 * for each row, so one row's change cannot leak into the next. Offsets and sizes follow one
 * layout: a 16-byte head, 16 bytes for each segment, then an optional 265-byte sequence.
 */
#include "platform/vcde/store/file_spec.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::store {
namespace {

using testing::keySegment;

// A named sequence record: form 0xAE, the name blank-padded to 16, zeros to 265.
std::vector<uint8_t> namedSequence(const std::string& name) {
  std::vector<uint8_t> record(FileSpec::kCollatingSequenceBytes, 0);
  record[0] = 0xAE;
  // The blanks must go in before the name, which then overwrites the front of the field:
  // "CASEFOLD" takes bytes 1 to 8 and leaves blanks in 9 to 16. A name longer than 16 would run
  // into the zeros behind the field.
  std::fill(record.begin() + 1, record.begin() + 17, uint8_t(' '));
  std::copy(name.begin(), name.end(), record.begin() + 1);
  return record;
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
  spec.segments = {keySegment(1, 8, kKeyTypeInteger),
                   keySegment(9, 10, kKeyTypeString, kSegmentDuplicates | kSegmentMoreSegments),
                   keySegment(19, 2, kKeyTypeUnsignedBinary, kSegmentDuplicates)};
  // The second and third segments make up one key, so they share number 1. The more-segments flag
  // on the second says the same thing in the byte form, and the two must agree.
  spec.segments[1].keyNumber = spec.segments[2].keyNumber = 1;
  return spec;
}

// The create request of "file.ddf" as the dictionary builds it: 97-byte records,
// pages of 512, key 0 on Xf_Id (unsigned, 2 bytes at 0), key 1 on Xf_Name (a
// case-insensitive, modifiable string of 20 bytes at 2), 0x0100 on both, zeros to 473.
std::vector<uint8_t> fileDdfRequest() {
  std::vector<uint8_t> form(FileSpec::kCreateFormBytes, 0);
  wire::putU16(form.data(), 97);
  wire::putU16(form.data() + 2, 512);
  // Byte 4 is the key count. Byte 5, the version, stays 0 here, which fromCreateForm stores as
  // 0x60.
  form[4] = 2;
  uint8_t* s = form.data() + 16;
  // Positions in the form count from 1, so the field at byte 0 is position 1 and the one at byte 2
  // is position 3.
  wire::putU16(s, 1);
  wire::putU16(s + 2, 2);
  wire::putU16(s + 4, 0x0100);
  s[10] = 14;
  s += 16;
  wire::putU16(s, 3);
  wire::putU16(s + 2, 20);
  // 0x0502 joins the extended-type bit 0x0100 to the case-insensitive and modifiable bits. The
  // type that goes with it, in byte 10 of the segment, is 0 for a string.
  wire::putU16(s + 4, 0x0502);
  s[10] = 0;
  return form;
}

TEST(FileSpecTest, CreateFormRoundTripsThroughParseAndSerialise) {
  FileSpec spec = twoKeys();
  std::vector<uint8_t> bytes = spec.serialise();
  ASSERT_EQ(bytes.size(), 16u + 3 * 16);
  EXPECT_EQ(bytes[0], 100);
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 1024);
  EXPECT_EQ(bytes[4], 2);
  // The second segment starts at 16 + 16 = 32 and its flags at 36. Only the low byte is compared,
  // so the extended-type bit 0x0100, which lies in the high byte, does not show here.
  EXPECT_EQ(bytes[16 + 16 + 4], kSegmentDuplicates | kSegmentMoreSegments);

  // A create request is larger and zero-filled; the extra bytes are ignored.
  bytes.resize(FileSpec::kCreateFormBytes, 0);
  FileSpec parsed;
  ASSERT_EQ(FileSpec::parse(bytes, &parsed), kStatusSuccess);
  // Comparing the serialised bytes covers every field that the form carries in one step, and shows
  // that the zeros added above left no trace in the parsed spec.
  EXPECT_EQ(parsed.serialise(), spec.serialise());
  EXPECT_EQ(parsed.validate(), kStatusSuccess);
  EXPECT_EQ(parsed.keyLength(0), 8u);
  // Key 1 is the sum of its two segments, 10 + 2 = 12 bytes.
  EXPECT_EQ(parsed.keyLength(1), 12u);
  EXPECT_FALSE(parsed.keyAllowsDuplicates(0));
  EXPECT_TRUE(parsed.keyAllowsDuplicates(1));
  EXPECT_EQ(parsed.segments[2].keyNumber, 1);
}

TEST(FileSpecTest, CollatingSequenceTravelsAfterTheSegments) {
  FileSpec spec = twoKeys();
  // One segment asking for a sequence is enough for parse to expect the 265 bytes, giving 16 + 48
  // + 265 = 329 in all.
  spec.segments[1].flags |= kSegmentAlternateSequence;
  spec.collatingSequence.assign(FileSpec::kCollatingSequenceBytes, 0xAC);
  std::vector<uint8_t> bytes = spec.serialise();
  ASSERT_EQ(bytes.size(), 16u + 3 * 16 + 265);
  FileSpec parsed;
  ASSERT_EQ(FileSpec::parse(bytes, &parsed), kStatusSuccess);
  EXPECT_EQ(parsed.collatingSequence, spec.collatingSequence);
  // With 328 bytes the sequence is one byte short. The version is 0x60, so parse must refuse it
  // and not fall back to a spec without a sequence.
  bytes.pop_back();
  EXPECT_EQ(FileSpec::parse(bytes, &parsed), kStatusDataBufferTooShort);
}

// A create of a version before 0x60 may end with its segments: 0x0020 then asks for no case.
TEST(FileSpecTest, BeforeVersion0x60ACreateMayOmitTheSequence) {
  struct Case {
    uint8_t version;
    Status status;
  };
  // Version 5 goes with 0x50 and version 0 with 0x60, the same pairing that fromCreateForm uses
  // for the stored version.
  for (Case c : {Case{0x50, kStatusSuccess}, Case{5, kStatusSuccess}, Case{0x60, kStatusDataBufferTooShort},
                 Case{0, kStatusDataBufferTooShort}}) {
    FileSpec spec = twoKeys();
    spec.version = c.version;
    // The flag is set but collatingSequence stays empty, so the serialised form stops after the
    // segments at 64 bytes.
    spec.segments[1].flags |= kSegmentAlternateSequence;
    FileSpec parsed;
    EXPECT_EQ(FileSpec::parse(spec.serialise(), &parsed), c.status) << int(c.version);
    if (c.status == kStatusSuccess) {
      EXPECT_TRUE(parsed.collatingSequence.empty());
    }
    // A sequence begun but cut short is short at any version.
    std::vector<uint8_t> cut = spec.serialise();
    // Ten of the 265 sequence bytes follow the segments, 74 bytes in all. Leaving the sequence out
    // is allowed before 0x60, but a partial one is not.
    cut.resize(cut.size() + 10, 0xAC);
    EXPECT_EQ(FileSpec::parse(cut, &parsed), kStatusDataBufferTooShort) << int(c.version);
  }
}

TEST(FileSpecTest, ShortCreateFormsAnswerDataBufferTooShort) {
  std::vector<uint8_t> bytes = twoKeys().serialise();
  FileSpec parsed;
  // The sizes stop at each kind of border: no bytes, a head one byte short, a head without
  // segments, the first segment alone, and the last segment one byte short (63 of 64).
  for (size_t size : {size_t(0), size_t(15), size_t(16), size_t(16 + 16), bytes.size() - 1}) {
    EXPECT_EQ(FileSpec::parse(std::span(bytes).first(size), &parsed), kStatusDataBufferTooShort) << size;
  }
  // The last key's segment says more follow but the buffer ends.
  FileSpec runaway = twoKeys();
  // The flag asks for a fourth segment although both keys are already counted, so parse has to
  // follow the flags and not just the key count.
  runaway.segments[2].flags |= kSegmentMoreSegments;
  EXPECT_EQ(FileSpec::parse(runaway.serialise(), &parsed), kStatusDataBufferTooShort);
}

TEST(FileSpecTest, VersionBytesMapToTheStoredVersion) {
  struct Case {
    uint8_t given;
    Status status;
    uint8_t stored;
  };
  // The range is tested at both ends: 0x50 and 0x95 pass while 0x4F and 0x96 fail. The short forms
  // 5 and 6 stand for 0x50 and 0x60, but 4 and 15 have no such reading. A bad version answers with
  // the page size status. The stored value 0 in a failing row is a filler that is not compared.
  const Case cases[] = {{0, kStatusSuccess, 0x60},    {6, kStatusSuccess, 0x60},    {0x60, kStatusSuccess, 0x60},
                        {0x50, kStatusSuccess, 0x50}, {5, kStatusSuccess, 0x50},    {0x95, kStatusSuccess, 0x95},
                        {0x96, kStatusPageSize, 0},   {0x4F, kStatusPageSize, 0},   {4, kStatusPageSize, 0},
                        {15, kStatusPageSize, 0},     {0xFF, kStatusPageSize, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> form = fileDdfRequest();
    form[5] = c.given;
    FileSpec spec;
    ASSERT_EQ(FileSpec::fromCreateForm(form, &spec), c.status) << int(c.given);
    if (c.status == kStatusSuccess) {
      EXPECT_EQ(spec.version, c.stored) << int(c.given);
    }
  }
}

// Each row spoils the valid twoKeys spec and names the status that validate must give. Limits are
// tested from both sides. An 8-byte segment at position 93 ends at byte 100 and passes, but at 94
// it ends at 101. A record of 984 bytes needs a slot of 984 + 2 + 32 = 1018 and just fits, but one
// of 985 does not.
TEST(FileSpecTest, ValidationAnswersTheStatusOfTheFault) {
  struct Case {
    const char* what;
    std::function<void(FileSpec&)> change;
    Status status;
  };
  // twoKeys' slot in the cache's format: 2 + 100 + 8 x (one duplicate key + 3
  // reserved pointers) = 134 bytes, 7 to a page of 1024.
  const Case cases[] = {
      {"page size 4096", [](FileSpec& s) { s.pageSize = 4096; }, kStatusSuccess},
      {"page size 512", [](FileSpec& s) { s.pageSize = 512; }, kStatusSuccess},
      {"page size 1536", [](FileSpec& s) { s.pageSize = 1536; }, kStatusSuccess},
      {"page size 0", [](FileSpec& s) { s.pageSize = 0; }, kStatusPageSize},
      {"page size 511", [](FileSpec& s) { s.pageSize = 511; }, kStatusPageSize},
      {"page size 1000", [](FileSpec& s) { s.pageSize = 1000; }, kStatusPageSize},
      {"page size 4608", [](FileSpec& s) { s.pageSize = 4608; }, kStatusPageSize},
      {"version 0x96", [](FileSpec& s) { s.version = 0x96; }, kStatusPageSize},
      {"record length 0",
       [](FileSpec& s) {
         // The keys go too, so that the record length is the only fault left; any segment would
         // lie outside an empty record.
         s.recordLength = 0;
         s.keyCount = 0;
         s.segments.clear();
       },
       kStatusRecordLength},
      {"one cache slot fills the page", [](FileSpec& s) { s.recordLength = 1018 - 2 - 32; }, kStatusSuccess},
      {"no cache slot fits the page", [](FileSpec& s) { s.recordLength = 1018 - 2 - 31; }, kStatusRecordLength},
      {"compression fits any record", [](FileSpec& s) {
         // A record of 60000 bytes is far longer than the page, so this passes only because the
         // compressed flag lifts the slot rule.
         s.recordLength = 60000;
         s.fileFlags = kFileCompressed;
       },
       kStatusSuccess},
      {"a fixed part longer than a store page",
       [](FileSpec& s) {
         s.pageSize = 4096;
         s.recordLength = 4000;
         s.fileFlags = kFileVariableRecords;
       },
       kStatusSuccess},
      {"no keys",
       [](FileSpec& s) {
         s.keyCount = 0;
         s.segments.clear();
       },
       kStatusSuccess},
      {"segment at position 0", [](FileSpec& s) { s.segments[0].position = 0; }, kStatusKeyPosition},
      {"segment ends at the record end", [](FileSpec& s) { s.segments[0].position = 93; }, kStatusSuccess},
      {"segment beyond the record", [](FileSpec& s) { s.segments[0].position = 94; }, kStatusKeyPosition},
      {"segment longer than the record",
       [](FileSpec& s) {
         // From position 9 the segment would end at byte 208 of a 100-byte record. A string has no
         // fixed length, so the position is what fails.
         s.segments[1].length = 200;
         s.segments[1].extendedType = kKeyTypeString;
       },
       kStatusKeyPosition},
      {"segment of length 0", [](FileSpec& s) { s.segments[1].length = 0; }, kStatusKeyLength},
      {"integer of 3 bytes", [](FileSpec& s) { s.segments[0].length = 3; }, kStatusKeyLength},
      {"unsigned of 16 bytes", [](FileSpec& s) { s.segments[2].length = 16; }, kStatusKeyLength},
      {"integer without the extended flag is bytes",
       [](FileSpec& s) {
         // Three bytes are wrong for an integer, but with the flag cleared the type is not
         // consulted and any bytes will do.
         s.segments[0].length = 3;
         s.segments[0].flags &= ~kSegmentExtendedType;
       },
       kStatusSuccess},
      {"note type", [](FileSpec& s) { s.segments[0].extendedType = 12; }, kStatusExtendedKeyType},
      {"key of 256 bytes",
       [](FileSpec& s) {
         // The total is 254 + 2 = 256, one above the limit. The longer record keeps the segment
         // inside it, ending at byte 262, so that no position fault answers first.
         s.pageSize = 4096;
         s.recordLength = 300;
         s.segments[1].length = 254;
       },
       kStatusKeyLength},
      {"key of 255 bytes",
       [](FileSpec& s) {
         // The total is 253 + 2 = 255. The page must grow for this row to pass: the index page
         // rule needs 12 + 8 x 263 = 2116 bytes, more than the fixture's 1024.
         s.pageSize = 4096;
         s.recordLength = 300;
         s.segments[1].length = 253;
       },
       kStatusSuccess},
      {"sequence without its signature",
       [](FileSpec& s) {
         s.segments[1].flags |= kSegmentAlternateSequence;
         // The sequence has its full length, so the status must come from its first byte.
         s.collatingSequence.assign(FileSpec::kCollatingSequenceBytes, 0xAD);
       },
       kStatusBadCollatingSequence},
      {"a named sequence",
       [](FileSpec& s) {
         s.segments[1].flags |= kSegmentAlternateSequence;
         s.collatingSequence = namedSequence("CASEFOLD");
       },
       kStatusSuccess},
      {"a named sequence of another name",
       [](FileSpec& s) {
         s.segments[1].flags |= kSegmentAlternateSequence;
         // The record is well formed, so the refusal shows that validate looks the name up and
         // does not stop at the form byte.
         s.collatingSequence = namedSequence("NOSUCH");
       },
       kStatusBadCollatingSequence},
      {"120 keys",
       [](FileSpec& s) {
         s.keyCount = 120;
         // All keys cover the same 8 bytes, which is allowed, so the number of keys is the only
         // thing that differs between this row and the 119-key one.
         s.segments.assign(120, keySegment(1, 8, kKeyTypeInteger));
         for (size_t k = 0; k < s.segments.size(); ++k) s.segments[k].keyNumber = uint8_t(k);
       },
       kStatusNumberOfKeys},
      {"119 keys",
       [](FileSpec& s) {
         s.keyCount = 119;
         s.segments.assign(119, keySegment(1, 8, kKeyTypeInteger));
         for (size_t k = 0; k < s.segments.size(); ++k) s.segments[k].keyNumber = uint8_t(k);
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

// When a request has several faults, the first check in the create's order answers.
TEST(FileSpecTest, ChecksAnswerInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(FileSpec&)> change;
    Status status;
  };
  // The fault sits in the last segment, so a row that pairs it with badLength on the first shows
  // that positions are checked across all keys before any length is.
  auto badPosition = [](FileSpec& s) { s.segments[2].position = 0; };
  auto badLength = [](FileSpec& s) { s.segments[0].length = 3; };
  auto badType = [](FileSpec& s) { s.segments[0].extendedType = 12; };
  auto badSequence = [](FileSpec& s) {
    s.segments[1].flags |= kSegmentAlternateSequence;
    s.collatingSequence.assign(FileSpec::kCollatingSequenceBytes, 0);
  };
  auto longKey = [](FileSpec& s) {
    s.pageSize = 512;
    // The type must change with the length, since an integer of 60 bytes would answer with the key
    // length status before the page rule is reached.
    s.segments[0].extendedType = kKeyTypeString;
    s.segments[0].length = 60;  // 12 + 8 x 68 > 512
  };
  const Case cases[] = {
      {"page size before record length",
       [](FileSpec& s) {
         s.pageSize = 700;
         s.recordLength = 0;
       },
       kStatusPageSize},
      {"record length before position",
       [&](FileSpec& s) {
         badPosition(s);
         // The slot would take 1000 + 34 = 1034 bytes where the page has room for 1018.
         s.recordLength = 1000;
       },
       kStatusRecordLength},
      {"a later key's position before an earlier key's length",
       [&](FileSpec& s) {
         badLength(s);
         badPosition(s);
       },
       kStatusKeyPosition},
      {"length before type",
       [&](FileSpec& s) {
         badType(s);
         // The type fault is in the first segment and the length fault in the second, so lengths
         // too are checked for the whole file before types.
         s.segments[1].length = 0;
       },
       kStatusKeyLength},
      {"type before sequence",
       [&](FileSpec& s) {
         badType(s);
         badSequence(s);
       },
       kStatusExtendedKeyType},
      {"sequence before the page rule",
       [&](FileSpec& s) {
         badSequence(s);
         longKey(s);
       },
       kStatusBadCollatingSequence},
      {"the page rule alone", longKey, kStatusNumberOfKeys},
  };
  for (const Case& c : cases) {
    FileSpec spec = twoKeys();
    c.change(spec);
    EXPECT_EQ(spec.validate(), c.status) << c.what;
  }
}

// An index page of the cache's format holds 8 entries of the key and an 8-byte
// address behind a 12-byte header: a 61-byte key needs 12 + 8 x 69 = 564 bytes.
TEST(FileSpecTest, AKeyWhoseIndexPageOverflowsThePageAnswers26) {
  std::vector<uint8_t> form = fileDdfRequest();
  // Offset 34 is the length field of the second segment. The 61 bytes from position 3 end at 63,
  // well inside the 97-byte record, so only the page rule can fail.
  wire::putU16(form.data() + 16 + 16 + 2, 61);
  FileSpec spec;
  EXPECT_EQ(FileSpec::fromCreateForm(form, &spec), kStatusNumberOfKeys);
  wire::putU16(form.data() + 2, 1024);
  EXPECT_EQ(FileSpec::fromCreateForm(form, &spec), kStatusSuccess);
  wire::putU16(form.data() + 2, 512);
  wire::putU16(form.data() + 16 + 16 + 2, 55);  // 12 + 8 x 63 = 516
  EXPECT_EQ(FileSpec::fromCreateForm(form, &spec), kStatusNumberOfKeys);
  wire::putU16(form.data() + 16 + 16 + 2, 54);  // 12 + 8 x 62 = 508
  EXPECT_EQ(FileSpec::fromCreateForm(form, &spec), kStatusSuccess);
}

TEST(FileSpecTest, TheStatFormAddsTheExtendedFlagAndTheVersionOnlyWhenAsked) {
  FileSpec spec;
  ASSERT_EQ(FileSpec::fromCreateForm(fileDdfRequest(), &spec), kStatusSuccess);
  // A third key: a binary segment without a type, nullable with null value '?'; a
  // fourth: a plain string whose null value byte no flag asks for.
  KeySegment binary;
  // The two added segments follow Xf_Name, which ends at byte 22: the binary one covers 23 to 26
  // and the plain one 27 to 29.
  binary.position = 23;
  binary.length = 4;
  binary.flags = kSegmentBinary | kSegmentNullKey;
  binary.nullValue = '?';
  binary.keyNumber = 2;
  KeySegment plain;
  plain.position = 27;
  plain.length = 3;
  plain.nullValue = '!';
  plain.keyNumber = 3;
  spec.segments.push_back(binary);
  spec.segments.push_back(plain);
  spec.keyCount = 4;
  spec.recordCount = 12;
  // The counts are set by hand because no index exists here; statForm must copy them into the head
  // and into each segment at offset 6.
  for (KeySegment& s : spec.segments) s.keysInIndex = 12;
  ASSERT_EQ(spec.validate(), kStatusSuccess);

  std::vector<uint8_t> withVersion = spec.statForm(true), without = spec.statForm(false);
  ASSERT_EQ(withVersion.size(), 16u + 4 * 16);
  EXPECT_EQ(withVersion[5], 0x60);
  EXPECT_EQ(without[5], 0);
  // Clearing the version byte must make the two forms equal, which proves that it is their only
  // difference.
  withVersion[5] = 0;
  EXPECT_EQ(withVersion, without);
  const uint8_t* p = without.data();
  EXPECT_EQ(wire::getU16(p), 97);
  EXPECT_EQ(wire::getU16(p + 2), 512);
  EXPECT_EQ(p[4], 4);
  EXPECT_EQ(wire::getU32(p + 6), 12u);
  struct Expected {
    uint16_t flags;
    uint8_t type;
    uint8_t nullValue;
  };
  // Every key comes back with 0x0100, even those set up without it. An untyped binary segment is
  // then reported as type 14 and an untyped plain one as type 0. The '!' of the fourth key is
  // reported as 0 because it has no null flag, while the third keeps its '?'.
  const Expected expected[] = {{0x0100, 14, 0}, {0x0502, 0, 0}, {0x010C, 14, '?'}, {0x0100, 0, 0}};
  for (uint8_t k = 0; k < 4; ++k) {
    const uint8_t* s = p + 16 + 16 * k;
    EXPECT_EQ(wire::getU16(s + 4), expected[k].flags) << int(k);
    EXPECT_EQ(wire::getU32(s + 6), 12u) << int(k);
    EXPECT_EQ(s[10], expected[k].type) << int(k);
    EXPECT_EQ(s[11], expected[k].nullValue) << int(k);
    // Byte 14 of each segment carries its key number.
    EXPECT_EQ(s[14], k);
    EXPECT_EQ(s[15], 0);
  }
}

}  // namespace
}  // namespace vcde::store
