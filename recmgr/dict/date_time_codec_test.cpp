/*
 * Checks the codec through its public functions: texts against expected results and bytes, round
 * trips over the calendar, the rounding of milliseconds, and the zone bias. The tests that depend
 * on the zone set TZ for the whole process and unset it when they end, so a value set beforehand
 * is not restored.
 */
#include "recmgr/dict/date_time_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/win32/win_time.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds the process at UTC for one test, so that TIMESTAMP bytes do not vary with the machine.
// tzset follows each change of TZ to make the C library take it up.
struct UtcZone {
  UtcZone() {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  ~UtcZone() {
    unsetenv("TZ");
    tzset();
  }
};

TEST(DateTimeText, ParsesDatesTimesAndTimeStamps) {
  struct Case {
    const char* text;
    int32_t kind;
    bool dateTime;
    int32_t result;
    Bytes bytes;  // empty: not compared
  };
  UtcZone utc;
  // Bytes are low first: 1999 is 0x07CF, stored CF 07. In the DATETIME rows .105 is stored as 107
  // (0x6B), and 1999-12-31 23:59:59.999 carries to 2000-01-01, day 36524 (0x8EAC) at millisecond
  // 0.
  const Case cases[] = {
      {"1999-12-31", kTextDate, false, 0, {0x1F, 0x0C, 0xCF, 0x07}},
      {"1999 12 31", kTextDate, false, 0, {0x1F, 0x0C, 0xCF, 0x07}},
      {"1999--12-31", kTextDate, false, 0, {0x1F, 0x0C, 0xCF, 0x07}},
      {"1999/12/31", kTextDate, false, -1, {}},
      {"99-12-31", kTextDate, false, -1, {0, 0, 0, 0}},
      {"1999-00-31", kTextDate, false, -1, {0, 0, 0xCF, 0x07}},
      {"1999-12-32", kTextDate, false, -1, {0, 0x0C, 0xCF, 0x07}},
      {"23:59:59.99", kTextTime, false, 0, {0x63, 0x3B, 0x3B, 0x17}},
      {"07:05:09", kTextTime, false, 0, {0, 9, 5, 7}},
      {"12:30:00.5", kTextTime, false, 0, {50, 0, 30, 12}},
      {"24:00", kTextTime, false, -1, {0, 0, 0, 0}},
      {"12:60", kTextTime, false, -1, {0, 0, 0, 12}},
      {"12-30", kTextTime, false, -1, {}},
      {"1:30", kTextTime, false, -1, {}},
      {"0001-01-01 00:00:00", kTextTimeStamp, false, 0, Bytes(8, 0)},
      {"1970-01-01 00:00:00.0000001", kTextTimeStamp, false, 0, {0x01, 0x80, 0xB5, 0xF7, 0xF5, 0x7F, 0x9F, 0x08}},
      {"1900-01-01 00:00:00.105", kTextTimeStamp, true, 0, {0x6B, 0, 0, 0, 0, 0, 0, 0}},
      {"1999-12-31 23:59:59.999", kTextTimeStamp, true, 0, {0, 0, 0, 0, 0xAC, 0x8E, 0, 0}},
      {"1752-12-31", kTextTimeStamp, true, 0, Bytes(8, 0)},
      {"1999-12-31 23:59:59.9.9", kTextTimeStamp, true, -1, {}},
  };
  for (const Case& c : cases) {
    // The filler is not zero, so an expected zero byte passes only if the parser wrote it.
    Bytes target(8, 0xEE);
    EXPECT_EQ(ParseDateTimeText(c.text, target.data(), c.kind, c.dateTime), c.result) << c.text;
    if (c.bytes.empty()) continue;
    EXPECT_EQ(Bytes(target.begin(), target.begin() + long(c.bytes.size())), c.bytes) << c.text;
  }
}

TEST(DateTimeText, TimeStampOfATimeTakesTodaysDate) {
  UtcZone utc;
  // The clock is read on both sides of the call, so that a midnight falling between them does not
  // fail the test: either date is accepted.
  SYSTEMTIME before{}, after{};
  Bytes target(8, 0);
  GetLocalTime(&before);
  ASSERT_EQ(ParseDateTimeText("07:05:09", target.data(), kTextTimeStamp, false), 0);
  GetLocalTime(&after);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | target[size_t(i)];
  const RecmgrTimeStamp s = TimestampDecode(v, 0);
  EXPECT_EQ(s.hour, 7);
  EXPECT_EQ(s.minute, 5);
  EXPECT_EQ(s.second, 9);
  const bool today = (s.year == before.wYear && s.month == before.wMonth && s.day == before.wDay) ||
                     (s.year == after.wYear && s.month == after.wMonth && s.day == after.wDay);
  EXPECT_TRUE(today) << s.year << "-" << s.month << "-" << s.day;
}

TEST(DateTimeCodec, TimeStampsRoundTripAcrossTheCalendar) {
  // Day counts from year one to proleptic dates, both ways, with biases either side.
  for (const int32_t bias : {0, 60, -330, 720}) {
    for (int16_t year : {int16_t(1), int16_t(4), int16_t(100), int16_t(400), int16_t(1600), int16_t(1900),
                         int16_t(2000), int16_t(2100), int16_t(9999)}) {
      for (uint16_t month = 1; month <= 12; ++month) {
        // Day 28 or 30 exists in its month in every year. The last tick of the day makes a
        // positive bias cross into the next UTC day, which decoding has to undo.
        const RecmgrTimeStamp s{year, month, uint16_t(month == 2 ? 28 : 30), 23, 59, 59, 9999999};
        const RecmgrTimeStamp back = TimestampDecode(TimestampEncode(s, bias), bias);
        // Comparing raw bytes works because the structure has no padding: six 16-bit fields and
        // one of 32 bits fill its 16 bytes.
        ASSERT_EQ(std::memcmp(&s, &back, sizeof s), 0) << year << "-" << month << " " << bias;
      }
    }
  }
  // Leap days of the Gregorian rule only.
  const RecmgrTimeStamp leap{2000, 2, 29, 0, 0, 0, 0};
  // The number added is one day: 86400 seconds of 10000000 ticks.
  const RecmgrTimeStamp next = TimestampDecode(TimestampEncode(leap, 0) + 864000000000ULL, 0);
  EXPECT_EQ(next.month, 3);
  EXPECT_EQ(next.day, 1);
  const RecmgrTimeStamp noLeap = TimestampDecode(TimestampEncode({1900, 2, 28, 0, 0, 0, 0}, 0) + 864000000000ULL, 0);
  EXPECT_EQ(noLeap.month, 3);
  EXPECT_EQ(noLeap.day, 1);
}

TEST(DateTimeCodec, DateTimeMillisecondsMoveToTheirSteps) {
  struct Case {
    uint32_t fraction;
    uint32_t stored;
  };
  // Values below 100 stay as they are. The last row gives 100 ms in units of 100 ns, so it must
  // store the same 101 as the row with 100.
  const Case cases[] = {{99, 99},   {100, 101}, {900, 901}, {998, 997}, {101, 101}, {102, 103}, {103, 103}, {104, 103},
                        {105, 107}, {106, 107}, {107, 107}, {108, 107}, {109, 110}, {1000000, 101}};
  for (const Case& c : cases) {
    uint8_t out[8];
    ASSERT_EQ(DateTimeEncode({2000, 1, 1, 0, 0, 0, c.fraction}, out), 0);
    EXPECT_EQ(uint32_t(out[0] | out[1] << 8), c.stored) << c.fraction;
  }
  uint8_t before1900[8];
  ASSERT_EQ(DateTimeEncode({1899, 12, 31, 1, 0, 0, 0}, before1900), 0);
  // Days before 1900 are negative, here -1, while the time of day still counts forward from
  // midnight, so hour 1 comes back as 1.
  EXPECT_EQ(Bytes(before1900 + 4, before1900 + 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  const RecmgrTimeStamp back = DateTimeDecode(before1900);
  EXPECT_EQ(back.year, 1899);
  EXPECT_EQ(back.day, 31);
  EXPECT_EQ(back.hour, 1);
}

TEST(DateTimeCodec, BiasFollowsTheZoneInForce) {
  struct Case {
    const char* zone;
    int32_t bias;
  };
  // A POSIX TZ offset is positive west of Greenwich, the same sign as the bias: "<-01>1" is one
  // hour behind UTC and gives 60 minutes. None of these zones has a daylight rule, so the result
  // does not change with the season.
  const Case cases[] = {{"UTC0", 0}, {"<-01>1", 60}, {"<+0530>-5:30", -330}};
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(CurrentTimeZoneBias(), c.bias) << c.zone;
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
