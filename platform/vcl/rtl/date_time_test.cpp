/*
 * Pins down the date arithmetic, the time stamps and the text conversions against values worked
 * out by hand. The tests run mostly in pairs: encode then decode, stamp then back, text then
 * value, so a mistake in one direction is not hidden by the same mistake in the other. Refused
 * input is tried on both the raising and the Try form where both exist. The text tests read the
 * shared FormatSettings and, except for the one that changes them, expect the 2024-01-02 13:05:07
 * layout.
 */
#include "platform/vcl/rtl/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/scoped_format_settings.h"
#include "platform/win32/win_time.h"

namespace vcl {
namespace {

// 2024-01-02 13:05:07.
TDateTime Example() { return EncodeDate(2024, 1, 2) + EncodeTime(13, 5, 7, 0); }

TEST(EncodeDateTest, ChecksTheCalendar) {
  struct Case {
    uint16_t year, month, day;
    bool valid;
  };
  // The February rows cover the leap-year rule: 2024 divides by 4, 1900 by 100 but not by 400,
  // 2000 by 400. The year rows sit on both sides of the limits 1 and 9999.
  const Case cases[] = {
      {2024, 2, 29, true}, {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},  {1, 1, 1, true},
      {9999, 12, 31, true}, {0, 1, 1, false},    {10000, 1, 1, false}, {2024, 13, 1, false}, {2024, 0, 1, false},
      {2024, 4, 31, false}, {2024, 1, 0, false},
  };
  for (const auto& c : cases) {
    // A start value that no row encodes to, so a failed try that wrote anything, even 0, would
    // show below.
    TDateTime value = -12345;
    EXPECT_EQ(TryEncodeDate(c.year, c.month, c.day, value), c.valid) << c.year << "-" << c.month << "-" << c.day;
    if (c.valid) {
      EXPECT_EQ(EncodeDate(c.year, c.month, c.day), value);
      uint16_t y = 0, m = 0, d = 0;
      DecodeDate(value, y, m, d);
      EXPECT_EQ(y, c.year);
      EXPECT_EQ(m, c.month);
      EXPECT_EQ(d, c.day);
    } else {
      EXPECT_EQ(value, -12345) << "a failed try leaves the value alone";
      EXPECT_THROW(EncodeDate(c.year, c.month, c.day), EConvertError);
    }
  }
  // These fix day 0 and the direction of counting. The last one agrees with DateDelta: -693593 +
  // 693594 = 1, the time stamp's number for 0001-01-01.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
}

TEST(EncodeTimeTest, ChecksTheClock) {
  // Exact comparison is sound here because a half and a quarter have exact binary forms.
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  struct Bad {
    uint16_t hour, minute, second, msec;
  };
  // Each row puts a single part one past its maximum and leaves the others at 0, so a refusal can
  // only come from that part.
  for (const Bad& b : {Bad{24, 0, 0, 0}, Bad{0, 60, 0, 0}, Bad{0, 0, 60, 0}, Bad{0, 0, 0, 1000}}) {
    TDateTime value = 0;
    EXPECT_FALSE(TryEncodeTime(b.hour, b.minute, b.second, b.msec, value));
    EXPECT_THROW(EncodeTime(b.hour, b.minute, b.second, b.msec), EConvertError);
  }
  uint16_t h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(EncodeTime(23, 59, 59, 999), h, m, s, ms);
  // The four parts are packed into one decimal number, hhmmssmmm, so one comparison checks them
  // all: 23 * 10000000 + 59 * 100000 + 59 * 1000 + 999 = 235959999.
  EXPECT_EQ(h * 10000000 + m * 100000 + s * 1000 + ms, 235959999);
}

TEST(DecodeTest, RoundsToTheMillisecondForDateAndTimeTogether) {
  // 0.4 ms before midnight is midnight of the next day.
  const TDateTime almost = EncodeDate(2024, 1, 2) + (MSecsPerDay - 0.4) / MSecsPerDay;
  uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(almost, y, mo, d);
  DecodeTime(almost, h, mi, s, ms);
  EXPECT_EQ(d, 3);
  // The parts are unsigned, so their sum is 0 only if every one of them is 0.
  EXPECT_EQ(h + mi + s + ms, 0);
  // Before 1899-12-30 the fraction still counts forward: -1.25 is 1899-12-29 06:00.
  DecodeDate(-1.25, y, mo, d);
  DecodeTime(-1.25, h, mi, s, ms);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  EXPECT_THROW(DecodeDate(std::nan(""), y, mo, d), EConvertError);
  // Day 3000000 lies past the end of year 9999, and -700000 lies before 0001-01-01, which is
  // -693593.
  EXPECT_THROW(DecodeDate(3e6, y, mo, d), EConvertError);
  EXPECT_THROW(DecodeDate(-7e5, y, mo, d), EConvertError);
}

TEST(TimeStampTest, CountsFromTheFirstDay) {
  const TTimeStamp epoch = DateTimeToTimeStamp(EncodeDate(1899, 12, 30));
  EXPECT_EQ(epoch.Date, 693594);
  EXPECT_EQ(epoch.Time, 0);
  const TTimeStamp stamp = DateTimeToTimeStamp(Example());
  EXPECT_EQ(stamp.Date, 738887);
  EXPECT_EQ(stamp.Time, 47107000);
  // 738887 * 86400000 + 47107000. The product needs more than 32 bits but stays far below 2^53, so
  // the double holds it exactly and the trip back loses nothing.
  EXPECT_EQ(TimeStampToMSecs(stamp), 63839883907000.0);
  const TTimeStamp back = MSecsToTimeStamp(63839883907000.0);
  EXPECT_EQ(back.Date, 738887);
  EXPECT_EQ(back.Time, 47107000);
  EXPECT_EQ(TimeStampToDateTime(back), Example());
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)).Date, 1);
  // The whole part -1 gives 693594 - 1 = 693593, and the fraction 0.25 still counts forward from
  // midnight, giving 21600000 ms. Rounding -1.25 down to -2 would land a day too early.
  const TTimeStamp before = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(before.Date, 693593);
  EXPECT_EQ(before.Time, MSecsPerDay / 4);
  EXPECT_EQ(TimeStampToDateTime(before), -1.25);
  // Both counts fall on Date 0. MSecsToTimeStamp accepts that, although TimeStampToDateTime
  // refuses such a stamp in the next test.
  EXPECT_EQ(MSecsToTimeStamp(1.5).Time, 2) << "whole milliseconds, half to even";
  EXPECT_EQ(MSecsToTimeStamp(2.5).Time, 2);
}

TEST(TimeStampTest, RefusesStampsOutsideTheCalendar) {
  // Time comes first in TTimeStamp: the first two stamps have a bad Time on day 5, the last two a
  // good Time on a day below 1. MSecsPerDay itself is already outside the day.
  for (TTimeStamp bad : {TTimeStamp{-1, 5}, TTimeStamp{MSecsPerDay, 5}, TTimeStamp{0, 0}, TTimeStamp{0, -3}}) {
    EXPECT_THROW(TimeStampToDateTime(bad), EConvertError) << bad.Date << "." << bad.Time;
  }
  // 1e300 is finite, so it passes a test for NaN and infinity and must be caught by the range
  // check, before any conversion to a 32-bit Date.
  for (double msecs : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_THROW(MSecsToTimeStamp(msecs), EConvertError) << msecs;
  }
  for (double value : {std::nan(""), 1e300, -1e300}) EXPECT_THROW(DateTimeToTimeStamp(value), EConvertError);
}

TEST(DateTimeToStrTest, ShowsTheTimeUnlessMidnight) {
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 2)), u"2024-01-02");
  EXPECT_EQ(DateTimeToStr(Example()), u"2024-01-02 13:05:07");
  // One millisecond past midnight is not midnight, so the time is written, even though the format
  // has no milliseconds and shows only zeros.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 2) + EncodeTime(0, 0, 0, 1)), u"2024-01-02 00:00:00");
  EXPECT_EQ(DateTimeToStr(-1.25), u"1899-12-29 06:00:00");
  EXPECT_EQ(DateTimeToStr(EncodeDate(5, 3, 9)), u"0005-03-09");
}

TEST(StrToDateTimeTest, ReadsDatesAndTimes) {
  struct Case {
    const char16_t* text;
    TDateTime value;
  };
  const TDateTime day = EncodeDate(2024, 1, 2);
  // Digits after the decimal separator are a fraction of the second, so .25 is 250 ms and not 25.
  // The last row gives its value as a literal because day plus time would be -1 + 0.25 = -0.75,
  // which is a different moment: before day 0 the fraction has to be subtracted from the whole
  // part.
  const Case cases[] = {
      {u"2024-01-02", day},
      {u"2024-01-02 13:05", day + EncodeTime(13, 5, 0, 0)},
      {u"2024-01-02 13:05:07", Example()},
      {u"2024-01-02 13:05:07.250", day + EncodeTime(13, 5, 7, 250)},
      {u"2024-01-02 13:05:07.25", day + EncodeTime(13, 5, 7, 250)},
      {u"2024-1-2 1:5:7", day + EncodeTime(1, 5, 7, 0)},
      {u"24-01-02", day},
      {u"49-01-02", EncodeDate(2049, 1, 2)},
      {u"50-01-02", EncodeDate(1950, 1, 2)},
      {u"  2024-01-02   13:05  ", day + EncodeTime(13, 5, 0, 0)},
      {u"13:05", EncodeTime(13, 5, 0, 0)},
      {u"1899-12-29 06:00", -1.25},
  };
  // A narrow stream cannot print UTF-16 text, so the failing row is identified by its length.
  for (const auto& c : cases) EXPECT_EQ(StrToDateTime(c.text), c.value) << std::u16string(c.text).size();
}

TEST(StrToDateTimeTest, RefusesOtherTexts) {
  // Beyond parts out of range, these cover the shape of the text: a missing blank between date and
  // time, an hour without minutes, a fourth digit of the second, a wrong separator, a five-digit
  // year, a sign, and trailing characters.
  for (const char16_t* text : {u"2024-13-01", u"2024-01-02 25:00", u"x", u"", u"2024-02-30", u"2024-01-02x",
                               u"2024-01-0213:05", u"2024-01-02 13", u"2024-01-02 13:05:07.1234", u"2024/01/02",
                               u"12024-01-02", u"2024-01", u"2024-01-02 13:60", u"-2024-01-02"}) {
    EXPECT_THROW(StrToDateTime(text), EConvertError) << std::u16string(text).size();
    TDateTime value = 0;
    EXPECT_FALSE(TryStrToDateTime(text, value));
  }
}

TEST(StrToDateTimeTest, FollowsTheShortDateFormat) {
  // Declared before the first change below. The other text tests rely on the usual layout, so
  // these settings must not outlast this test.
  testing::ScopedFormatSettings keep;
  FormatSettings().ShortDateFormat = u"dd.mm.yyyy";
  FormatSettings().DateSeparator = u'.';
  const TDateTime day = EncodeDate(2024, 1, 2);
  EXPECT_EQ(StrToDateTime(u"02.01.2024"), day);
  EXPECT_EQ(DateTimeToStr(day), u"02.01.2024");
  EXPECT_EQ(DateTimeToStr(Example()), u"02.01.2024 13:05:07");
  // The year-first text fails on its separator, since only '.' is accepted now.
  EXPECT_THROW(StrToDateTime(u"2024-01-02"), EConvertError);

  FormatSettings().ShortDateFormat = u"m/d/yy";
  FormatSettings().DateSeparator = u'/';
  FormatSettings().LongTimeFormat = u"h:nn:ss.zzz";
  // The ':' in LongTimeFormat stands for TimeSeparator, so the time is written as 13.05.07. The
  // same '.' then also precedes the milliseconds, and the reader has to tell the two apart by
  // position: what follows the seconds is the fraction.
  FormatSettings().TimeSeparator = u'.';
  EXPECT_EQ(DateTimeToStr(Example() + EncodeTime(0, 0, 0, 45)), u"1/2/24 13.05.07.045");
  EXPECT_EQ(StrToDateTime(u"1/2/24 13.05.07.045"), Example() + EncodeTime(0, 0, 0, 45));
}

TEST(NowTest, IsTheStandInsLocalTime) {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  // Date and time are compared as one number of days, so readings on either side of midnight still
  // differ only slightly.
  const TDateTime expected = EncodeDate(local.wYear, local.wMonth, local.wDay) +
                             EncodeTime(local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
  // Both readings are taken within a moment of each other; a minute is generous.
  EXPECT_NEAR(Now(), expected, 60.0 / 86400);
}

}  // namespace
}  // namespace vcl
