/*
 * Checks the clock, calendar and time zone functions against fixed dates, against each other and
 * against the C library. Times are compared as 64-bit tick counts: calendar records go through
 * SystemTimeToFileTime, and FILETIME values are packed and unpacked by the vqwin helpers. Many
 * tests plant a marker as the last error first, so that a success must leave it alone and a
 * failure must replace it. The zone tests share a fixture that changes TZ for the whole process
 * and puts it back afterwards, so they cannot run beside other threads that read the zone.
 */
#include "platform/win32/win_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/win32/file_time.h"

// Global, so that the test macros find them by argument-dependent lookup.
static bool operator==(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  // The weekday counts too, so a record read back from ticks must carry the right wDayOfWeek, not
  // just the right date.
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
         a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond &&
         a.wMilliseconds == b.wMilliseconds;
}

// Lets a failed check print the date in readable form instead of the record's raw bytes.
static std::ostream& operator<<(std::ostream& os, const SYSTEMTIME& t) {
  return os << t.wYear << "-" << t.wMonth << "-" << t.wDay << " (dow " << t.wDayOfWeek << ") " << t.wHour << ":"
            << t.wMinute << ":" << t.wSecond << "." << t.wMilliseconds;
}

namespace {

// Planted as the last error before a call. It differs from the error codes expected here, so a
// call that sets nothing cannot pass for one that fails properly.
constexpr DWORD kUntouched = 0xdeadbeef;
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerHour = 3600 * kTicksPerSecond;

// One instant in both forms. The weekday in `time` must be correct, because the record read back
// is compared whole; 1601-01-01 00:00:01.001, for example, is a Monday (1) and 10,000,000 + 10,000
// = 10,010,000 ticks.
struct KnownDate {
  SYSTEMTIME time;
  uint64_t ticks;
};

// Ticks worked out independently (Python's datetime, and by counting days for the
// years it cannot reach).
const KnownDate kKnown[] = {
    {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
    {{1601, 1, 1, 1, 0, 0, 1, 1}, 10010000},
    {{1900, 3, 4, 1, 0, 0, 0, 0}, 94405824000000000},
    {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000},
    {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000},
    {{2024, 3, 0, 31, 1, 0, 0, 0}, 133563204000000000},
    {{2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000},
    {{9999, 12, 5, 31, 23, 59, 59, 999}, 2650467743999990000},
    {{30827, 12, 5, 31, 23, 59, 59, 999}, 9223149887999990000},
};

TEST(FileTimeTest, KnownDatesConvertBothWays) {
  for (const auto& k : kKnown) {
    SetLastError(kUntouched);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&k.time, &ft)) << k.time;
    EXPECT_EQ(vqwin::ticks_of(ft), k.ticks) << k.time;
    SYSTEMTIME back{};
    FILETIME in = vqwin::filetime_of(k.ticks);
    ASSERT_TRUE(FileTimeToSystemTime(&in, &back));
    EXPECT_EQ(back, k.time);
    EXPECT_EQ(GetLastError(), kUntouched);
  }
}

// A millisecond is 10,000 ticks, so 9,999 ticks past 1970 is one short of the next one: the result
// is cut down to 0 ms, not rounded up to 1.
TEST(FileTimeTest, SubMillisecondTicksAreDropped) {
  FILETIME ft = vqwin::filetime_of(116444736000000000ULL + 9999);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st, (SYSTEMTIME{1970, 1, 4, 1, 0, 0, 0, 0}));
}

TEST(FileTimeTest, LastTickOfWindowsTimeIsInYear30828) {
  FILETIME ft = vqwin::filetime_of(0x7FFFFFFFFFFFFFFFULL);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st, (SYSTEMTIME{30828, 9, 4, 14, 2, 48, 5, 477}));

  // Eight different values, so that a failed call which writes even one field of its output is
  // noticed.
  SYSTEMTIME untouched{1, 2, 3, 4, 5, 6, 7, 8};
  st = untouched;
  // 2^63 is one past the tick accepted above, which pins the limit from both sides.
  ft = vqwin::filetime_of(0x8000000000000000ULL);
  SetLastError(kUntouched);
  EXPECT_FALSE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(st, untouched);
}

// Walks the calendar in steps of exactly 24 hours from noon on Monday 1601-01-01. Weekday, round
// trip and date sequence are tracked apart from the conversion itself, so an error in a leap year
// rule shows up on the day it first matters.
TEST(FileTimeTest, EveryDayFrom1601To2500RoundTripsAndAdvancesTheWeekday) {
  SYSTEMTIME day{1601, 1, 1, 1, 12, 0, 0, 0};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&day, &ft));
  uint64_t ticks = vqwin::ticks_of(ft);
  WORD weekday = 1;
  // Counts the days that passed, the one in 2501 that ends the loop excluded. Of the 225 multiples
  // of 4 in the span, the seven century years 1700, 1800, 1900, 2100, 2200, 2300 and 2500 are no
  // leap years, which leaves 218.
  int days = 0;
  for (;;) {
    SYSTEMTIME st{};
    FILETIME in = vqwin::filetime_of(ticks);
    ASSERT_TRUE(FileTimeToSystemTime(&in, &st));
    if (st.wYear > 2500) break;
    ASSERT_EQ(st.wDayOfWeek, weekday) << st;
    FILETIME again{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &again));
    ASSERT_EQ(vqwin::ticks_of(again), ticks) << st;
    // The first day has no predecessor: `day` still holds that same date, and none of the three
    // cases below would match.
    if (days > 0) {
      // The next calendar day: day + 1, or the first of the next month or year.
      bool next_day = st.wYear == day.wYear && st.wMonth == day.wMonth && st.wDay == day.wDay + 1;
      bool next_month = st.wYear == day.wYear && st.wMonth == day.wMonth + 1 && st.wDay == 1;
      // These cases accept a new month after any day of the old one; the total after the loop is
      // what ties down the month lengths.
      bool next_year = st.wYear == day.wYear + 1 && st.wMonth == 1 && st.wDay == 1 && day.wMonth == 12;
      ASSERT_TRUE(next_day || next_month || next_year) << day << " then " << st;
    }
    day = st;
    ticks += 24 * kTicksPerHour;
    // Saturday (6) is followed by Sunday (0).
    weekday = static_cast<WORD>((weekday + 1) % 7);
    ++days;
  }
  // 1601..2500 holds 900 years, 218 of them leap years.
  EXPECT_EQ(days, 900 * 365 + 218);
}

TEST(FileTimeTest, OutOfRangeFieldsFail) {
  // Each record has a single field out of range, so each failure belongs to one check. 1900-02-29
  // fails because a century year is a leap year only when divisible by 400. Year 30828 is refused
  // here although FileTimeToSystemTime can answer part of it.
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},  {2000, 0, 0, 1, 0, 0, 0, 0},
      {2000, 13, 0, 1, 0, 0, 0, 0},  {2000, 1, 0, 0, 0, 0, 0, 0},   {1900, 2, 0, 29, 0, 0, 0, 0},
      {2000, 2, 0, 30, 0, 0, 0, 0},  {2001, 4, 0, 31, 0, 0, 0, 0},  {2000, 1, 0, 32, 0, 0, 0, 0},
      {2000, 1, 0, 1, 24, 0, 0, 0},  {2000, 1, 0, 1, 0, 60, 0, 0},  {2000, 1, 0, 1, 0, 0, 60, 0},
      {2000, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& st : bad) {
    // Recognisable values, which the failing call must leave as they are.
    FILETIME ft{123, 456};
    SetLastError(kUntouched);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << st;
    EXPECT_EQ(ft.dwLowDateTime, 123u);
    EXPECT_EQ(ft.dwHighDateTime, 456u);
  }
}

TEST(FileTimeTest, DayOfWeekIsIgnoredOnInput) {
  // 2000-02-29 was a Tuesday (2); with Saturday (6) given instead, the ticks must still equal
  // those in the table of known dates.
  SYSTEMTIME st{2000, 2, 6 /* wrong */, 29, 12, 34, 56, 789};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  EXPECT_EQ(vqwin::ticks_of(ft), 125963012967890000u);
}

TEST(FileTimeTest, NullPointersFail) {
  SYSTEMTIME st{2000, 1, 0, 1, 0, 0, 0, 0};
  FILETIME ft{};
  // One null pointer per pass, with the marker planted anew each time, so that an error left by
  // one call cannot satisfy the check on the next.
  for (int i = 0; i < 6; ++i) {
    SetLastError(kUntouched);
    // Starts as TRUE so that only the call's own answer can make the check pass.
    BOOL ok = TRUE;
    switch (i) {
      case 0: ok = SystemTimeToFileTime(nullptr, &ft); break;
      case 1: ok = SystemTimeToFileTime(&st, nullptr); break;
      case 2: ok = FileTimeToSystemTime(nullptr, &st); break;
      case 3: ok = FileTimeToSystemTime(&ft, nullptr); break;
      case 4: ok = FileTimeToLocalFileTime(&ft, nullptr); break;
      case 5: ok = LocalFileTimeToFileTime(nullptr, &ft); break;
    }
    EXPECT_FALSE(ok) << i;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << i;
  }
}

uint64_t now_ticks() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  return vqwin::ticks_of(ft);
}

// Encodes the fields as they stand, with no zone applied, so it serves for local wall-clock times
// as well as UTC. It uses EXPECT_TRUE because the ASSERT macros return without a value and so
// cannot be used in a function that returns one.
uint64_t ticks_of(const SYSTEMTIME& st) {
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft)) << st;
  return vqwin::ticks_of(ft);
}

// Brackets GetSystemTime between two readings of the file time clock. This relies on the system
// clock not being set back while the test runs.
TEST(ClockTest, SystemTimeAgreesWithTheFileTimeClock) {
  SetLastError(kUntouched);
  uint64_t before = now_ticks();
  SYSTEMTIME st{};
  GetSystemTime(&st);
  uint64_t after = now_ticks();
  uint64_t got = ticks_of(st);
  // Without the rounding down, a record taken in the same millisecond as `before` could look
  // older: at 12,345,678 ticks the record may read 12,340,000.
  EXPECT_GE(got, before - before % 10000);  // the record holds whole milliseconds
  EXPECT_LE(got, after);
  // Read last and straight from the C library, so the earlier reading may not lie ahead of it.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  EXPECT_LE(after, vqwin::ticks_of(vqwin::filetime_of(ts)));
  EXPECT_EQ(GetLastError(), kUntouched);
  GetSystemTime(nullptr);  // no crash
  GetLocalTime(nullptr);
  GetSystemTimeAsFileTime(nullptr);
}

// The calls are nested in time as t0, a, t32, b, t1, and the checks compare neighbours across the
// two kinds of counter. That works only because both count the same clock, one in milliseconds and
// the other in nanoseconds.
TEST(ClockTest, MonotonicCountersAdvanceAndAgree) {
  SetLastError(kUntouched);
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  LARGE_INTEGER a{};
  LARGE_INTEGER b{};
  ULONGLONG t0 = GetTickCount64();
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  // Compared below by its distance from t0 rather than by value, since the 32-bit count may wrap
  // in between: from 0xFFFFFFFE to 1 the unsigned difference is still 3.
  DWORD t32 = GetTickCount();
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  ULONGLONG t1 = GetTickCount64();
  EXPECT_LE(a.QuadPart, b.QuadPart);
  EXPECT_LE(t0, t1);
  // Dividing nanoseconds by 1,000,000 gives whole milliseconds, rounded down like the tick count.
  EXPECT_LE(static_cast<ULONGLONG>(a.QuadPart) / 1000000, t1);
  EXPECT_GE(static_cast<ULONGLONG>(b.QuadPart) / 1000000, t0);
  // GetTickCount is the low 32 bits of GetTickCount64.
  EXPECT_LE(static_cast<DWORD>(t32 - static_cast<DWORD>(t0)), static_cast<DWORD>(t1 - t0));
  EXPECT_EQ(GetLastError(), kUntouched);

  SetLastError(kUntouched);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kUntouched);
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Runs a test under a POSIX TZ rule (these need no zone files) and restores the
// process's zone afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  // A TZ that was not set is removed again rather than set to an empty string, because the C
  // library treats the two differently: unset means the host's default zone. The tzset() at the
  // end makes it load the restored value.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Stays in force until the next call or TearDown, so a loop over several zones calls it at the
  // start of each pass.
  void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

  // Filled when the fixture is constructed, before the test body can change TZ. It keeps a copy of
  // the text because the pointer from getenv may go stale once setenv runs.
  std::optional<std::string> saved_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

// POSIX offsets count westwards, so CET-1 is one hour ahead of UTC. M3.5.0 is the last Sunday of
// March, at 02:00 as no time is given; M10.5.0/3 is the last Sunday of October at 03:00 daylight
// time.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Five hours behind UTC, with daylight time from the second Sunday of March to the first Sunday of
// November, both changes at 02:00 on the clock then in force.
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";

// The weekday is passed as 0 because it is ignored on input. Despite the name, the cases below
// also use it to write down local wall-clock times.
uint64_t utc_ticks(WORD y, WORD mo, WORD d, WORD h, WORD mi = 0) { return ticks_of(SYSTEMTIME{y, mo, 0, d, h, mi, 0, 0}); }

TEST_F(TimeZoneTest, LocalTimeIsTheZoneOffsetAhead) {
  use_zone("JST-9");
  uint64_t before = now_ticks();
  SYSTEMTIME local{};
  GetLocalTime(&local);
  uint64_t after = now_ticks();
  // Taking the nine hours off again turns the local reading into UTC, which must then fall between
  // the two clock readings.
  uint64_t got = ticks_of(local) - 9 * kTicksPerHour;
  EXPECT_GE(got, before - before % 10000);
  EXPECT_LE(got, after);
}

// `local` is the wall-clock time encoded as though it were UTC, which is how a local FILETIME is
// represented.
struct LocalCase {
  const char* tz;
  uint64_t utc;
  uint64_t local;
};

// The expected offset depends on the date converted, not on the day the test runs: US Eastern is 5
// hours behind in January (12:00 to 07:00) but 4 in July, where 02:00 on the 15th becomes 22:00 on
// the 14th. No case lies in a repeated or skipped hour, so the way back must be exact.
TEST_F(TimeZoneTest, LocalFileTimeUsesTheOffsetOfTheInstantConverted) {
  const LocalCase cases[] = {
      {kCentralEurope, utc_ticks(2024, 1, 15, 12), utc_ticks(2024, 1, 15, 13)},
      {kCentralEurope, utc_ticks(2024, 7, 15, 12), utc_ticks(2024, 7, 15, 14)},
      {kUsEastern, utc_ticks(2024, 1, 15, 12), utc_ticks(2024, 1, 15, 7)},
      {kUsEastern, utc_ticks(2024, 7, 15, 2), utc_ticks(2024, 7, 14, 22)},
      {"JST-9", utc_ticks(1601, 1, 1, 0), utc_ticks(1601, 1, 1, 9)},
      {"UTC0", utc_ticks(2024, 2, 29, 23, 59), utc_ticks(2024, 2, 29, 23, 59)},
  };
  for (const auto& c : cases) {
    use_zone(c.tz);
    SetLastError(kUntouched);
    FILETIME utc = vqwin::filetime_of(c.utc);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local)) << c.tz;
    EXPECT_EQ(vqwin::ticks_of(local), c.local) << c.tz;
    FILETIME back{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back)) << c.tz;
    EXPECT_EQ(vqwin::ticks_of(back), c.utc) << c.tz;
    EXPECT_EQ(GetLastError(), kUntouched);
  }
}

// The expected day is kept beside the hour because the offset may carry past midnight: 20:00 UTC
// on the 2nd is 05:00 on the 3rd at nine hours ahead.
struct TzSpecificCase {
  const char* tz;
  SYSTEMTIME utc;
  WORD local_day;
  WORD local_hour;
};

TEST_F(TimeZoneTest, SystemTimeToLocalTimeUsesTheCurrentZoneAtThatInstant) {
  const TzSpecificCase cases[] = {
      {"UTC0", {2024, 3, 0, 2, 10, 0, 0, 0}, 2, 10},
      {"JST-9", {2024, 3, 0, 2, 10, 0, 0, 0}, 2, 19},
      {"JST-9", {2024, 3, 0, 2, 20, 0, 0, 0}, 3, 5},
      {kCentralEurope, {2024, 1, 0, 15, 10, 0, 0, 0}, 15, 11},  // winter: +1
      {kCentralEurope, {2024, 7, 0, 15, 10, 0, 0, 0}, 15, 12},  // summer: +2
  };
  for (const auto& c : cases) {
    use_zone(c.tz);
    SYSTEMTIME local{};
    SetLastError(kUntouched);
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local)) << c.tz;
    EXPECT_EQ(GetLastError(), kUntouched);
    EXPECT_EQ(local.wYear, c.utc.wYear) << c.tz;
    EXPECT_EQ(local.wDay, c.local_day) << c.tz;
    EXPECT_EQ(local.wHour, c.local_hour) << c.tz;
    EXPECT_EQ(local.wMinute, 0) << c.tz;
    EXPECT_EQ(local.wSecond, 0) << c.tz;
  }
}

TEST_F(TimeZoneTest, SystemTimeToLocalTimeRefusesWhatItCannotConvert) {
  use_zone("UTC0");
  const SYSTEMTIME good{2024, 3, 0, 2, 10, 0, 0, 0};
  const SYSTEMTIME bad_month{2024, 13, 0, 2, 10, 0, 0, 0};
  SYSTEMTIME local{};
  TIME_ZONE_INFORMATION zone{};
  // Each row has one reason to fail, so the test does not fix which error wins when several apply.
  // The last row shows that a zone is refused even when the other arguments are good.
  struct Case {
    const TIME_ZONE_INFORMATION* zone;
    const SYSTEMTIME* in;
    SYSTEMTIME* out;
    DWORD error;
  } cases[] = {
      {nullptr, nullptr, &local, ERROR_INVALID_PARAMETER},
      {nullptr, &good, nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, &bad_month, &local, ERROR_INVALID_PARAMETER},
      {&zone, &good, &local, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SetLastError(kUntouched);
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(c.zone, c.in, c.out));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// The span is half open: the instant `repeated_to` is already the second instance and must convert
// back to itself.
struct RoundTripCase {
  const char* tz;
  uint64_t repeated_from;  // UTC span of the first instance of the repeated hour
  uint64_t repeated_to;
};

// The spans follow from the rules. Central Europe goes back at 03:00 summer time, which is 01:00
// UTC, so the wall-clock hour from 02:00 first runs from 00:00 to 01:00 UTC.
TEST_F(TimeZoneTest, EveryHalfHourOfAYearRoundTripsExceptTheRepeatedHour) {
  // The wall-clock hour before the change back to standard time comes twice; its local
  // times resolve to the second, later instance.
  const RoundTripCase cases[] = {
      {kCentralEurope, utc_ticks(2024, 10, 27, 0), utc_ticks(2024, 10, 27, 1)},
      {kUsEastern, utc_ticks(2024, 11, 3, 5), utc_ticks(2024, 11, 3, 6)},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc_ticks(2024, 4, 6, 15), utc_ticks(2024, 4, 6, 16)},
  };
  for (const auto& c : cases) {
    use_zone(c.tz);
    // Half-hour steps land on both edges of the repeated hour and on its middle.
    for (uint64_t t = utc_ticks(2024, 1, 1, 0); t < utc_ticks(2025, 1, 1, 0); t += kTicksPerHour / 2) {
      FILETIME utc = vqwin::filetime_of(t);
      FILETIME local{};
      FILETIME back{};
      ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
      ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
      // At 00:30 UTC on 2024-10-27 the Central European clock shows 02:30; read back as the later
      // instance, in winter time, that is 01:30 UTC, one hour after the start.
      uint64_t expected = t >= c.repeated_from && t < c.repeated_to ? t + kTicksPerHour : t;
      ASSERT_EQ(vqwin::ticks_of(back), expected)
          << c.tz << " at " << (t - utc_ticks(2024, 1, 1, 0)) / kTicksPerHour << " h";
    }
  }
}

TEST_F(TimeZoneTest, SkippedHourTakesTheOffsetBeforeTheSkip) {
  struct Case {
    const char* tz;
    uint64_t local;
    uint64_t utc;
  };
  // In the US Eastern case 02:30 is read at the winter offset of five hours, which gives 07:30
  // UTC.
  const Case cases[] = {
      // 02:30 on 2024-03-31 does not exist in Central Europe; read as winter time it is 01:30 UTC.
      {kCentralEurope, utc_ticks(2024, 3, 31, 2, 30), utc_ticks(2024, 3, 31, 1, 30)},
      {kUsEastern, utc_ticks(2024, 3, 10, 2, 30), utc_ticks(2024, 3, 10, 7, 30)},
  };
  for (const auto& c : cases) {
    use_zone(c.tz);
    FILETIME local = vqwin::filetime_of(c.local);
    FILETIME utc{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc)) << c.tz;
    EXPECT_EQ(vqwin::ticks_of(utc), c.utc) << c.tz;
  }
}

// Shifting by the zone offset can leave the valid range even when the input is in it: tick 0 less
// five hours would be negative, and the last tick plus nine hours would reach past 2^63 - 1.
TEST_F(TimeZoneTest, ConversionsBeyondTheRangeFail) {
  struct Case {
    const char* tz;
    uint64_t ticks;
    bool to_local;
  };
  const Case cases[] = {
      {kUsEastern, 0, true},                      // before 1601 in local time
      {"JST-9", 0x7FFFFFFFFFFFFFFFULL, true},     // past the last tick
      {"JST-9", 0, false},                        // local midnight 1601 is 1600 in UTC
      {"UTC0", 0x8000000000000000ULL, true},      // not a Windows time at all
      {"UTC0", 0x8000000000000000ULL, false},
  };
  for (const auto& c : cases) {
    use_zone(c.tz);
    FILETIME in = vqwin::filetime_of(c.ticks);
    FILETIME out{1, 2};
    SetLastError(kUntouched);
    EXPECT_FALSE(c.to_local ? FileTimeToLocalFileTime(&in, &out) : LocalFileTimeToFileTime(&in, &out)) << c.tz;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.tz;
    EXPECT_EQ(out.dwLowDateTime, 1u);
  }
}

// The biases are minutes with the sign opposite to the usual offset, so nine hours ahead is -540.
// The dates are in recurring form: year 0, wDay as the week of the month with 5 for the last, and
// the hour on the clock in force before the change. An all-zero date marks a zone without daylight
// time.
struct ZoneCase {
  const char* tz;
  LONG bias;
  LONG daylight_bias;
  std::u16string standard_name;
  std::u16string daylight_name;
  SYSTEMTIME standard_date;
  SYSTEMTIME daylight_date;
};

// The function looks at the current year's transitions, yet the expected values hold in any year.
// The last Sunday must therefore come out as week 5 even where it is only the fourth, as on
// 2024-10-27. In the half-hour zone, UTC-3 gives a Bias of 180 and UTC-2:30 a daylight bias of
// -30.
TEST_F(TimeZoneTest, ZoneInformationDescribesTheRules) {
  const ZoneCase cases[] = {
      {"JST-9", -540, 0, u"JST", u"JST", {}, {}},
      {"UTC0", 0, 0, u"UTC", u"UTC", {}, {}},
      {"<-03>3", 180, 0, u"-03", u"-03", {}, {}},
      {kCentralEurope, -60, -60, u"CET", u"CEST", {0, 10, 0, 5, 3, 0, 0, 0}, {0, 3, 0, 5, 2, 0, 0, 0}},
      {kUsEastern, 300, -60, u"EST", u"EDT", {0, 11, 0, 1, 2, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0}},
      // Southern hemisphere: daylight time spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, u"AEST", u"AEDT", {0, 4, 0, 1, 3, 0, 0, 0},
       {0, 10, 0, 1, 2, 0, 0, 0}},
      // Weekdays other than Sunday, minutes, and a half-hour shift.
      {"XST3XDT2:30,M4.3.5/1:30,M9.2.2/23", 180, -30, u"XST", u"XDT", {0, 9, 2, 2, 23, 0, 0, 0},
       {0, 4, 5, 3, 1, 30, 0, 0}},
      // Winter flagged as the daylight period (as Ireland's zone data does): Windows
      // still calls the period with the larger offset daylight time.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", 0, -60, u"GMT", u"IST", {0, 10, 0, 5, 2, 0, 0, 0},
       {0, 3, 0, 5, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    use_zone(c.tz);
    TIME_ZONE_INFORMATION info;
    // Filled with a nonzero pattern so that a field the function forgets to write, or a name
    // without its terminating zero, does not match by luck.
    std::memset(&info, 0x55, sizeof info);
    SetLastError(kUntouched);
    DWORD id = GetTimeZoneInformation(&info);
    time_t now = time(nullptr);
    tm local{};
    // tm_gmtoff is in seconds east of UTC while the biases are minutes west, hence the factor -60
    // below: Central European summer gives -60 * (-60 - 60) = 7200. The offset is used rather than
    // tm_isdst, which would be set in winter under the IST rule.
    localtime_r(&now, &local);
    bool has_daylight = c.standard_date.wMonth != 0;
    // Daylight time now when the current offset is the larger one.
    bool daylight_now = local.tm_gmtoff == -60 * (c.bias + c.daylight_bias);
    DWORD expected_id = !has_daylight ? TIME_ZONE_ID_UNKNOWN
                        : daylight_now ? TIME_ZONE_ID_DAYLIGHT
                                       : TIME_ZONE_ID_STANDARD;
    EXPECT_EQ(id, expected_id) << c.tz;
    EXPECT_EQ(GetLastError(), kUntouched);
    EXPECT_EQ(info.Bias, c.bias) << c.tz;
    EXPECT_EQ(info.StandardBias, 0) << c.tz;
    EXPECT_EQ(info.DaylightBias, c.daylight_bias) << c.tz;
    EXPECT_EQ(std::u16string(info.StandardName), c.standard_name) << c.tz;
    EXPECT_EQ(std::u16string(info.DaylightName), c.daylight_name) << c.tz;
    EXPECT_EQ(info.StandardDate, c.standard_date) << c.tz;
    EXPECT_EQ(info.DaylightDate, c.daylight_date) << c.tz;
  }
}

TEST_F(TimeZoneTest, ZoneInformationAgreesWithLocalTime) {
  // Whatever the zone, local time = UTC - (Bias + the bias of the current period).
  for (const char* tz :
       {kCentralEurope, kUsEastern, "AEST-10AEDT,M10.1.0,M4.1.0/3", "JST-9", "IST-1GMT0,M10.5.0,M3.5.0/1"}) {
    use_zone(tz);
    TIME_ZONE_INFORMATION info{};
    DWORD id = GetTimeZoneInformation(&info);
    // The returned id selects which of the two extra biases is in force; TIME_ZONE_ID_UNKNOWN goes
    // with the standard one.
    LONG bias = info.Bias + (id == TIME_ZONE_ID_DAYLIGHT ? info.DaylightBias : info.StandardBias);
    FILETIME utc{};
    GetSystemTimeAsFileTime(&utc);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    // The unsigned difference wraps when local time is ahead of UTC, and the cast to a signed type
    // makes it negative again: for JST it is -324,000,000,000 ticks, matching a bias of -540
    // minutes.
    EXPECT_EQ(static_cast<int64_t>(vqwin::ticks_of(utc) - vqwin::ticks_of(local)),
              static_cast<int64_t>(bias) * 60 * static_cast<int64_t>(kTicksPerSecond))
        << tz;
  }
}

// Has a suite name of its own because GoogleTest does not allow TEST and TEST_F in one suite; it
// needs no fixture, as it never changes the zone.
TEST(TimeZoneInformationTest, NullFails) {
  SetLastError(kUntouched);
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
