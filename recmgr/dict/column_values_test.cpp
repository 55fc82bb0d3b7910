// The column-value writers: texts and numbers that fit, and those that do not, never
// written past the caller's buffer.
#include "recmgr/dict/column_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recmgr/status_codes.h"

namespace {

struct TextCase {
  const char* text;
  int32_t bufferLength;
  const char* expected;  // null: nothing written
  int32_t length;
  int32_t status;
};

// The cases sit on both sides of the limit: 20 characters fit 21 bytes with the terminator but
// lose one in 20. A 1-byte buffer has room for the terminator alone, which is a full fit for an
// empty text and a cut for "AB".
TEST(ColumnValues, TextIsCutAndTerminatedWithinTheBuffer) {
  const TextCase cases[] = {
      {"X$File", 21, "X$File", 6, 0},
      {"ABCDEFGHIJKLMNOPQRST", 21, "ABCDEFGHIJKLMNOPQRST", 20, 0},
      {"ABCDEFGHIJKLMNOPQRST", 10, "ABCDEFGHI", 9, kRecmgrValueCut},
      {"ABCDEFGHIJKLMNOPQRST", 20, "ABCDEFGHIJKLMNOPQRS", 19, kRecmgrValueCut},
      {"AB", 1, "", 0, kRecmgrValueCut},
      {"", 1, "", 0, 0},
      {"AB", 0, nullptr, 0, kRecmgrValueCut},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.bufferLength));
    char buffer[32];
    // No case text contains '#', so a byte written past the limit shows up.
    std::memset(buffer, '#', sizeof buffer);
    // Starting from -1 proves that the length is set even when nothing is written.
    int32_t length = -1;
    EXPECT_EQ(RecmgrRetrieveText(c.text, buffer, c.bufferLength, &length), c.status);
    EXPECT_EQ(length, c.length);
    // With length 0 the buffer never receives a terminator, so it cannot be compared as a string;
    // the loop below then checks all 32 bytes.
    if (c.expected != nullptr) {
      EXPECT_STREQ(buffer, c.expected);
    }
    for (size_t i = size_t(c.bufferLength); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
  }
}

TEST(ColumnValues, NumberIsWrittenOnlyWhenItFits) {
  // An exact fit, room to spare, one byte short, and no room.
  for (int32_t bufferLength : {4, 8, 3, 0}) {
    SCOPED_TRACE(bufferLength);
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    int32_t length = -1;
    const int32_t status = RecmgrRetrieveNumber(0x01020304, buffer, bufferLength, &length);
    if (bufferLength >= 4) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(length, 4);
      int32_t value = 0;
      std::memcpy(&value, buffer, 4);
      EXPECT_EQ(value, 0x01020304);
      // The array has 8 bytes even when the writer is told 4, so this byte can be checked in both
      // passing cases.
      EXPECT_EQ(buffer[4], 0xEE);
    } else {
      EXPECT_EQ(status, kRecmgrValueCut);
      EXPECT_EQ(length, 0);
      for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
    }
  }
}

TEST(ColumnValues, SixteenBitNumberIsWrittenOnlyWhenItFits) {
  for (int32_t bufferLength : {2, 4, 1, 0}) {
    SCOPED_TRACE(bufferLength);
    uint8_t buffer[4];
    std::memset(buffer, 0xEE, sizeof buffer);
    int32_t length = -1;
    const int32_t status = RecmgrRetrieveNumber16(int16_t(0x0102), buffer, bufferLength, &length);
    if (bufferLength >= 2) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(length, 2);
      // Checks the bytes one by one, which fixes little-endian order; the 32-bit and 64-bit tests
      // copy the value back and compare it whole.
      EXPECT_EQ(buffer[0], 0x02);
      EXPECT_EQ(buffer[1], 0x01);
      EXPECT_EQ(buffer[2], 0xEE) << "two bytes only";
    } else {
      EXPECT_EQ(status, kRecmgrValueCut);
      EXPECT_EQ(length, 0);
      for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
    }
  }
}

TEST(ColumnValues, SixtyFourBitNumberIsWrittenOnlyWhenItFits) {
  // Length 4 would hold a 32-bit number but must be refused here, with no half of the value
  // written.
  for (int32_t bufferLength : {8, 9, 7, 4, 0}) {
    SCOPED_TRACE(bufferLength);
    // Nine bytes, one more than the value, so that the byte after it can be checked.
    uint8_t buffer[9];
    std::memset(buffer, 0xEE, sizeof buffer);
    int32_t length = -1;
    const int64_t value = 0x0102030405060708;
    const int32_t status = RecmgrRetrieveNumber64(value, buffer, bufferLength, &length);
    if (bufferLength >= 8) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(length, 8);
      int64_t written = 0;
      std::memcpy(&written, buffer, 8);
      EXPECT_EQ(written, value);
      EXPECT_EQ(buffer[8], 0xEE) << "eight bytes only";
    } else {
      EXPECT_EQ(status, kRecmgrValueCut);
      EXPECT_EQ(length, 0);
      for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
    }
  }
}

}  // namespace
