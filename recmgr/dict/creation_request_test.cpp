// The creation requests of the eleven dictionary files against requests written out
// byte by byte from the layouts and keys of the dictionary files (page 512, version
// 0x60): record length, page size, key count, version, file flags, and per segment the
// position, length, flags and extended type.
#include "recmgr/dict/creation_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Joins the lines into one run of digits without the blanks, then reads it two digits at a time.
// The blanks and line breaks in the table are therefore only for the reader and carry no meaning.
std::vector<uint8_t> hex(const std::vector<const char*>& lines) {
  std::string digits;
  for (const char* line : lines)
    for (const char* c = line; *c; ++c)
      if (*c != ' ') digits += *c;
  // Starting from a full-size block of zeros lets a table entry end after its last segment; the
  // tail is still compared, as zeros.
  std::vector<uint8_t> out(kCreationRequestSize, 0);
  // Two digits make one byte, so digits 0 and 1 fill byte 0 and an odd last digit would be
  // dropped. An entry must hold at most 946 digits, since the index into out is not checked; the
  // longest, with ten segments, fills 176 bytes.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out[i / 2] = uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

// Two-byte values stand low byte first, so 6100 is a record length of 97 and 0002 a page size of
// 512. The fifth header byte counts keys, not segments: View lists four segments but two keys,
// because its second and third segments each continue into the next one.
struct Golden {
  DictionaryFile file;
  std::vector<const char*> bytes;  // header, then one line per segment; the rest is zero
};

// Segment: position, length, flags, 4 zero bytes, extended type, 5 zero bytes.
const Golden kGolden[] = {
    {DictionaryFile::File,
     {"6100 0002 02 60 0000 0000 0000 0000 0000",
      "0100 0200 0001 00000000 0e 0000000000",
      "0300 1400 0205 00000000 00 0000000000"}},
    {DictionaryFile::Field,
     {"2000 0002 05 60 0000 0000 0000 0000 0000",
      "0100 0200 0001 00000000 0e 0000000000",
      "0300 0200 0101 00000000 0e 0000000000",
      "0500 1400 0305 00000000 00 0000000000",
      "0300 0200 1201 00000000 0e 0000000000",
      "0500 1400 0205 00000000 00 0000000000",
      "0300 0200 1301 00000000 0e 0000000000",
      "1a00 0200 1301 00000000 0e 0000000000",
      "1e00 0100 0300 00000000 00 0000000000"}},
    {DictionaryFile::Index,
     {"0a00 0002 03 60 0000 0000 0000 0000 0000",
      "0100 0200 0101 00000000 0e 0000000000",
      "0300 0200 0101 00000000 0e 0000000000",
      "0100 0200 1201 00000000 0e 0000000000",
      "0500 0200 1201 00000000 0e 0000000000",
      "0700 0200 0201 00000000 0e 0000000000"}},
    {DictionaryFile::Attrib,
     {"0500 0002 01 60 0000 0000 0100 0000 0000",
      "0100 0200 1001 00000000 0e 0000000000",
      "0300 0100 0001 00000000 00 0000000000"}},
    {DictionaryFile::View,
     {"1600 0002 02 60 0000 0000 0100 0000 0000",
      "0100 1400 0105 00000000 00 0000000000",
      "0100 1400 1005 00000000 00 0000000000",
      "1500 0100 1000 00000000 00 0000000000",
      "1600 0100 0000 00000000 00 0000000000"}},
    {DictionaryFile::Proc,
     {"2200 0002 01 60 0000 0000 0100 0000 0000",
      "0100 1e00 1005 00000000 00 0000000000",
      "2000 0200 0001 00000000 0e 0000000000"}},
    {DictionaryFile::User,
     {"2b00 0002 02 60 0000 0000 0100 0000 0000",
      "0100 0200 0101 00000000 0e 0000000000",
      "0300 1e00 0005 00000000 00 0000000000"}},
    {DictionaryFile::Rights,
     {"0700 0002 03 60 0000 0000 0100 0000 0000",
      "0100 0200 0101 00000000 0e 0000000000",
      "0100 0200 1001 00000000 0e 0000000000",
      "0300 0200 1001 00000000 0e 0000000000",
      "0500 0200 0001 00000000 0e 0000000000",
      "0300 0200 1101 00000000 0e 0000000000",
      "0500 0200 0101 00000000 0e 0000000000"}},
    {DictionaryFile::Relate,
     {"3c00 0002 05 60 0000 0000 0000 0000 0000",
      "0100 0200 0101 00000000 0e 0000000000",
      "0500 0200 0101 00000000 0e 0000000000",
      "0900 1400 0005 00000000 00 0000000000",
      "0100 0200 1001 00000000 0e 0000000000",
      "0900 1400 0005 00000000 00 0000000000",
      "0500 0200 1001 00000000 0e 0000000000",
      "0900 1400 0005 00000000 00 0000000000"}},
    {DictionaryFile::Trigger,
     {"2800 0002 03 60 0000 0000 0100 0000 0000",
      "0100 1e00 1005 00000000 00 0000000000",
      "2700 0200 0001 00000000 0e 0000000000",
      "2000 0200 1001 00000000 0e 0000000000",
      "0100 1e00 0005 00000000 00 0000000000",
      "2000 0200 1101 00000000 0e 0000000000",
      "2200 0100 1100 00000000 00 0000000000",
      "2300 0100 1100 00000000 00 0000000000",
      "2400 0100 1100 00000000 00 0000000000",
      "2500 0200 1101 00000000 0e 0000000000",
      "2700 0200 0101 00000000 0e 0000000000"}},
    {DictionaryFile::Depend,
     {"3d00 0002 02 60 0000 0000 0000 0000 0000",
      "0100 1e00 1005 00000000 00 0000000000",
      "1f00 0100 1000 00000000 00 0000000000",
      "2000 1e00 0005 00000000 00 0000000000",
      "1f00 0100 1100 00000000 00 0000000000",
      "2000 1e00 0105 00000000 00 0000000000"}},
};

// Runs each definition through the builder with the page size and version the table was written
// for, and compares the whole request, including the bytes that should stay zero.
TEST(CreationRequest, EveryDefinitionMatchesItsRequestByteForByte) {
  for (const Golden& golden : kGolden) {
    const DictionaryFileDefinition& definition = RecmgrDictionaryDefinition(golden.file);
    // Adds the dictionary file's name to a failure message, since the loop would otherwise not
    // show which entry differed.
    SCOPED_TRACE(definition.fileName);
    uint8_t request[kCreationRequestSize];
    // Filled with a non-zero pattern so that a byte the builder neither clears nor writes shows up
    // as a mismatch instead of passing as zero by luck.
    std::memset(request, 0xAB, sizeof request);
    RecmgrBuildCreationRequest(definition, 512, 0x60, request);
    const std::vector<uint8_t> expected = hex(golden.bytes);
    // Comparing byte by byte reports the offset of the first difference. From 16 on, the offset
    // gives the segment: byte 36 is (36 - 16) / 16 = 1, the second segment, at its flags. The
    // assertion leaves the test at once, so later files are not compared after a failure.
    for (size_t i = 0; i < kCreationRequestSize; ++i) ASSERT_EQ(request[i], expected[i]) << "byte " << i;
  }
}

// Checks one request against plain numbers, without the hex helper, so a mistake in that helper
// cannot hide one here.
TEST(CreationRequest, FileDdfBeginsAsTheEngineExpects) {
  uint8_t request[kCreationRequestSize];
  RecmgrBuildCreationRequest(RecmgrDictionaryDefinition(DictionaryFile::File), 512, 0x60, request);
  // The 16 header bytes, then the first segment's position 1, length 2 and flags 0x0100, each low
  // byte first: 22 bytes in all.
  const uint8_t begin[] = {0x61, 0, 0, 2, 2, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
  EXPECT_EQ(std::memcmp(request, begin, sizeof begin), 0);
}

// Uses values unlike the other tests' 512 and 0x60, so a builder with either one fixed would fail
// here.
TEST(CreationRequest, PageSizeAndVersionGoWhereTheyAreAsked) {
  uint8_t request[kCreationRequestSize];
  RecmgrBuildCreationRequest(RecmgrDictionaryDefinition(DictionaryFile::Attrib), 1536, 0, request);
  // 1536 is 0x0600, so its low byte 00 comes first and 06 second.
  EXPECT_EQ(request[2], 0x00);
  EXPECT_EQ(request[3], 0x06);
  EXPECT_EQ(request[5], 0);
}

}  // namespace
