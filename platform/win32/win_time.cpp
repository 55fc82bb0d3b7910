/*
 * Converts between 100 ns tick counts from 1601, calendar fields and the machine's local time, and
 * answers the Windows clock and time-zone calls with them. A FILETIME is turned into a plain tick
 * count, checked or shifted there, then written back as a FILETIME or split into SYSTEMTIME fields
 * by way of a day number. Local time comes from the C library's zone rules, looked up in Unix
 * seconds. Wall-clock calls read the realtime clock, while tick and performance counters share the
 * monotonic one. Functions that return BOOL set the last error on failure and leave the caller's
 * output untouched.
 */
#include "platform/win32/win_time.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win32/api_barrier.h"
#include "platform/win32/file_time.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
// FILETIME values at or above this are negative as Windows' signed 64-bit time.
constexpr uint64_t kTickLimit = 1ULL << 63;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so the leap day falls at the end of a year: 1970-01-01 is handled as
  // the eleventh month of 1969.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are moved down first to land in the right
  // 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before the month, counted from March: April is month 1 and gives 155 / 5 = 31. For
  // 1970-01-01 this yields 306, doe is 135080 and era is 4, so the result is 584388 + 135080 -
  // 719468 = 0.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A calendar date with month 1..12 and day 1..31; the year is signed and wide so that day
// arithmetic needs no range check.
struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil: day 0 is 1970-01-01, and the year again runs from March until
// the last step.
constexpr Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year. On the era's
  // last day, 146096, this is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would
  // be 400, outside the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Months 10 and 11 of the March-based year are January and February, which belong to the next
  // calendar year; hence the extra year added below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr int64_t kDays1601 = days_from_civil(1601, 1, 1);
// Ties the day arithmetic to the epoch constant used for FILETIME: a mistake in either stops the
// build.
static_assert(-kDays1601 * kSecondsPerDay * static_cast<int64_t>(kTicksPerSecond) ==
              static_cast<int64_t>(kUnixEpochTicks));

bool is_leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1..12, since it indexes the table directly.
unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Ticks below one millisecond are dropped, so a FILETIME taken through SYSTEMTIME and back can
// lose up to 9999 ticks.
SYSTEMTIME system_time_of(uint64_t ticks) {
  uint64_t ms = ticks / kTicksPerMs;
  uint64_t seconds = ms / 1000;
  int64_t days = static_cast<int64_t>(seconds / kSecondsPerDay);
  uint64_t in_day = seconds % kSecondsPerDay;
  Civil c = civil_from_days(days + kDays1601);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(c.year);
  st.wMonth = static_cast<WORD>(c.month);
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wDay = static_cast<WORD>(c.day);
  st.wHour = static_cast<WORD>(in_day / 3600);
  st.wMinute = static_cast<WORD>(in_day / 60 % 60);
  st.wSecond = static_cast<WORD>(in_day % 60);
  st.wMilliseconds = static_cast<WORD>(ms % 1000);
  return st;
}

// The weekday field is ignored. Year 30827 is the last whole year below kTickLimit, so an accepted
// date neither overflows nor exceeds the FILETIME range.
bool ticks_of_system_time(const SYSTEMTIME& st, uint64_t& ticks) {
  // The month is tested before days_in_month is called, which relies on it being in range.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > days_in_month(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
      st.wSecond > 59 || st.wMilliseconds > 999) {
    return false;
  }
  int64_t days = days_from_civil(st.wYear, st.wMonth, st.wDay) - kDays1601;
  uint64_t seconds = static_cast<uint64_t>(days) * kSecondsPerDay + st.wHour * 3600u + st.wMinute * 60u + st.wSecond;
  ticks = (seconds * 1000 + st.wMilliseconds) * kTicksPerMs;
  return true;
}

// Both divisions are done on unsigned counts from 1601, so times before 1970 round down: one tick
// before the Unix epoch gives -1, not 0.
int64_t unix_seconds_of(uint64_t ticks) {
  return static_cast<int64_t>(ticks / kTicksPerSecond) - static_cast<int64_t>(kUnixEpochTicks / kTicksPerSecond);
}

// The zone's offset east of UTC, in seconds, at a Unix time.
bool offset_at(int64_t unix_seconds, int64_t& offset, tm* out = nullptr) {
  time_t t = static_cast<time_t>(unix_seconds);
  tm broken{};
  // Fails when the year does not fit the C library's tm; both outputs are then left as they were.
  if (!localtime_r(&t, &broken)) return false;
  offset = broken.tm_gmtoff;
  if (out) *out = broken;
  return true;
}

// ticks + offset seconds, when the result is a valid FILETIME.
bool shift(uint64_t ticks, int64_t offset_seconds, uint64_t& out) {
  int64_t delta = offset_seconds * static_cast<int64_t>(kTicksPerSecond);
  // Rejects results before 1601: 00:30 on the first day cannot move back by an hour.
  if (delta < 0 && static_cast<uint64_t>(-delta) > ticks) return false;
  // A negative delta becomes a large unsigned number, and the addition wraps round to the intended
  // subtraction.
  uint64_t r = ticks + static_cast<uint64_t>(delta);
  if (r >= kTickLimit) return false;
  out = r;
  return true;
}

uint64_t now_ticks() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ticks_of(filetime_of(ts));
}

// Unaffected by changes to the system date, so intervals taken from it do not run backwards.
uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

// The offset is the one in force at the given instant, not the one in force now.
bool local_ticks_of(uint64_t ticks, uint64_t& local) {
  int64_t offset = 0;
  return ticks < kTickLimit && offset_at(unix_seconds_of(ticks), offset) && shift(ticks, offset, local);
}

// Cuts the name to 31 units plus the terminator and turns null into an empty name. Units after the
// terminator are not written.
void copy_zone_name(const char* name, WCHAR (&out)[32]) {
  std::u16string wide = to_utf16(name ? name : "");
  size_t n = std::min<size_t>(wide.size(), 31);
  std::copy_n(wide.begin(), n, out);
  out[n] = 0;
}

// A transition as Windows' recurring rule: month, weekday and week (5 = the last),
// at the wall-clock time in force just before it.
SYSTEMTIME recurring_rule(int64_t transition, int64_t offset_before) {
  int64_t local = transition + offset_before;
  // Rounds down for times before 1970: local second -1 belongs to day -1 at 23:59:59, not to day
  // 0.
  int64_t days = local >= 0 ? local / kSecondsPerDay : (local - kSecondsPerDay + 1) / kSecondsPerDay;
  int64_t in_day = local - days * kSecondsPerDay;
  Civil c = civil_from_days(days);
  SYSTEMTIME st{};
  st.wMonth = static_cast<WORD>(c.month);
  st.wDayOfWeek = static_cast<WORD>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  // Days 1-7 are week 1, 8-14 week 2, and so on. October 25 computes as week 4, but 25 + 7 is past
  // the month's end, so it is stored as 5, the last. The year stays 0, which marks a recurring
  // rule.
  unsigned week = (c.day - 1) / 7 + 1;
  if (c.day + 7 > days_in_month(static_cast<unsigned>(c.year), c.month)) week = 5;
  st.wDay = static_cast<WORD>(week);
  st.wHour = static_cast<WORD>(in_day / 3600);
  st.wMinute = static_cast<WORD>(in_day / 60 % 60);
  st.wSecond = static_cast<WORD>(in_day % 60);
  return st;
}

// One change of the daylight flag, with the local time in the seconds on either side of it.
struct Transition {
  int64_t at = 0;  // first second of the new state
  tm before{};
  tm after{};
  bool found = false;
};

// A failed lookup and an unknown flag (negative tm_isdst) both count as not daylight time.
bool is_dst(int64_t t, tm& out) {
  int64_t offset;
  if (!offset_at(t, offset, &out)) return false;
  return out.tm_isdst > 0;
}

}  // namespace
}  // namespace vqwin

using namespace vqwin;

void GetSystemTimeAsFileTime(LPFILETIME out) {
  if (out) *out = filetime_of(now_ticks());
}

void GetSystemTime(LPSYSTEMTIME out) {
  if (out) *out = system_time_of(now_ticks());
}

void GetLocalTime(LPSYSTEMTIME out) {
  if (!out) return;
  uint64_t now = now_ticks();
  uint64_t local = now;
  // Falls back to UTC, as the function has no way to report an error.
  if (!local_ticks_of(now, local)) local = now;
  *out = system_time_of(local);
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time) {
  if (!file_time || !system_time || ticks_of(*file_time) >= kTickLimit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *system_time = system_time_of(ticks_of(*file_time));
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time) {
  uint64_t ticks = 0;
  if (!system_time || !file_time || !ticks_of_system_time(*system_time, ticks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *file_time = filetime_of(ticks);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_file_time) {
  uint64_t local = 0;
  if (!file_time || !local_file_time || !local_ticks_of(ticks_of(*file_time), local)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *local_file_time = filetime_of(local);
  return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* universal,
                                     LPSYSTEMTIME local) {
  // Only the machine's own zone, asked for by a null pointer, is handled; this is tested before
  // the other arguments.
  if (zone) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  uint64_t ticks = 0;
  uint64_t local_ticks = 0;
  if (!universal || !local || !ticks_of_system_time(*universal, ticks) || !local_ticks_of(ticks, local_ticks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *local = system_time_of(local_ticks);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local_file_time, LPFILETIME file_time) {
  if (!local_file_time || !file_time || ticks_of(*local_file_time) >= kTickLimit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t local = ticks_of(*local_file_time);
  // The wall-clock reading taken as if it were UTC, so it is off from the true instant by the
  // offset being sought.
  int64_t wall = unix_seconds_of(local);
  // The offsets a day either side are the candidates (transitions are months apart);
  // one is right when the instant it gives has that offset. A repeated wall-clock hour
  // fits both and resolves to the later instant; a skipped hour fits neither and takes
  // the offset in force before the skip.
  int64_t before = 0;
  int64_t after = 0;
  int64_t check = 0;
  if (!offset_at(wall - kSecondsPerDay, before) || !offset_at(wall + kSecondsPerDay, after)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Take a zone going from +7200 to +3600 at 01:00 UTC. Wall time 02:30 fits both, as 00:30 and
  // 01:30 UTC, and 3600 wins. In spring, from +3600 to +7200 at 01:00 UTC, 02:30 fits neither;
  // 3600 stays and gives 01:30 UTC, which shows as 03:30.
  bool before_fits = offset_at(wall - before, check) && check == before;
  bool after_fits = offset_at(wall - after, check) && check == after;
  int64_t offset = before;
  if (before_fits && after_fits) {
    offset = std::min(before, after);  // the smaller offset east is the later instant
  } else if (after_fits) {
    offset = after;
  }
  uint64_t utc = 0;
  if (!shift(local, -offset, utc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *file_time = filetime_of(utc);
  return TRUE;
}

ULONGLONG GetTickCount64() { return monotonic_ns() / 1000000; }

// Keeps the low 32 bits, so it wraps to 0 about every 49.7 days; intervals need unsigned
// subtraction.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  count->QuadPart = static_cast<LONGLONG>(monotonic_ns());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Must match the nanosecond unit that QueryPerformanceCounter returns.
  frequency->QuadPart = 1000000000;
  return TRUE;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  return vqwin::api_barrier(DWORD{TIME_ZONE_ID_INVALID}, [&]() -> DWORD {
    int64_t now = unix_seconds_of(now_ticks());
    tm now_tm{};
    int64_t now_offset = 0;
    if (!offset_at(now, now_offset, &now_tm)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return TIME_ZONE_ID_INVALID;
    }
    // Walk this year a day at a time (daylight saving periods last weeks), then narrow
    // each change of the daylight flag down to its second. A year with more than two
    // changes keeps the first change of each direction.
    int64_t year = now_tm.tm_year + 1900;
    // The year's bounds are UTC midnights. The loop below includes the end, so a change on the
    // last day is still seen.
    int64_t start = days_from_civil(year, 1, 1) * kSecondsPerDay;
    int64_t end = days_from_civil(year + 1, 1, 1) * kSecondsPerDay;
    Transition to_daylight;
    Transition to_standard;
    tm prev_tm{};
    bool prev = is_dst(start, prev_tm);
    for (int64_t t = start + kSecondsPerDay; t <= end; t += kSecondsPerDay) {
      tm cur_tm{};
      bool cur = is_dst(t, cur_tm);
      if (cur != prev) {
        int64_t lo = t - kSecondsPerDay;  // state prev
        int64_t hi = t;                   // state cur
        tm lo_tm = prev_tm;
        tm hi_tm = cur_tm;
        // Bisection that keeps lo in the old state and hi in the new one. It ends with the two one
        // second apart, after at most 17 halvings of a day, so hi is the first second of the new
        // state.
        while (hi - lo > 1) {
          int64_t mid = lo + (hi - lo) / 2;
          tm mid_tm{};
          if (is_dst(mid, mid_tm) == prev) {
            lo = mid;
            lo_tm = mid_tm;
          } else {
            hi = mid;
            hi_tm = mid_tm;
          }
        }
        Transition& slot = cur ? to_daylight : to_standard;
        if (!slot.found) slot = Transition{hi, lo_tm, hi_tm, true};
      }
      prev = cur;
      prev_tm = cur_tm;
    }

    // Filled here and copied out only at the end, so a failure leaves the caller's structure
    // alone.
    TIME_ZONE_INFORMATION info{};
    DWORD id;
    // Without a change in both directions there is no yearly rule to give: the current offset and
    // name serve for both, and the zeroed dates mean no daylight time.
    if (!to_daylight.found || !to_standard.found) {
      // Windows counts minutes west of UTC, so the sign flips: +3600 seconds becomes -60.
      info.Bias = static_cast<LONG>(-now_offset / 60);
      copy_zone_name(now_tm.tm_zone, info.StandardName);
      copy_zone_name(now_tm.tm_zone, info.DaylightName);
      id = TIME_ZONE_ID_UNKNOWN;
    } else {
      // Windows' daylight period is the one with the larger offset east. Zones whose
      // zone data flags the winter period instead (Ireland) are turned round.
      bool reversed = to_daylight.after.tm_gmtoff < to_daylight.before.tm_gmtoff;
      // With Ireland's data the flag goes on in autumn, as the offset falls from 3600 to 0, so the
      // spring change becomes the one into daylight time.
      const Transition& into_daylight = reversed ? to_standard : to_daylight;
      const Transition& into_standard = reversed ? to_daylight : to_standard;
      const tm& standard = into_daylight.before;
      const tm& daylight = into_daylight.after;
      info.Bias = static_cast<LONG>(-standard.tm_gmtoff / 60);
      info.StandardBias = 0;
      // Relative to Bias, not to UTC: a zone at +3600 in winter and +7200 in summer gets Bias -60
      // and DaylightBias -60.
      info.DaylightBias = static_cast<LONG>(-(daylight.tm_gmtoff - standard.tm_gmtoff) / 60);
      copy_zone_name(standard.tm_zone, info.StandardName);
      copy_zone_name(daylight.tm_zone, info.DaylightName);
      info.DaylightDate = recurring_rule(into_daylight.at, into_daylight.before.tm_gmtoff);
      info.StandardDate = recurring_rule(into_standard.at, into_standard.before.tm_gmtoff);
      // The flag is inverted for reversed zones, so an Irish winter, flagged as daylight, is
      // reported as standard.
      id = (now_tm.tm_isdst > 0) != reversed ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
    }
    *out = info;
    return id;
  });
}
