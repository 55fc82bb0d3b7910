// Clocks, calendar records and the time zone of the stand-in.
//
// Owned by the system group. FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC
// in the proleptic Gregorian calendar; SYSTEMTIME holds years 1601..30827 as Windows
// (FileTimeToSystemTime also answers the last part of 30828 up to tick 2^63 - 1).
// Local time is the host's zone (TZ, else /etc/localtime) as the C library last loaded
// it: a program that changes TZ calls tzset() first, as with localtime_r.
//
// Deviations from Windows, each on purpose:
// - FileTimeToLocalFileTime and LocalFileTimeToFileTime use the zone's offset at the
//   instant converted, not the offset in force now, so a winter date converted in
//   summer is not an hour off. A wall-clock time that comes twice (the hour before
//   daylight saving time ends) is read as the later instant; one that never comes
//   (the hour skipped when it starts) takes the offset in force before the skip.
// - GetTimeZoneInformation answers the zone's abbreviations ("CET", "CEST") as names,
//   and this year's transitions in the recurring form (month, weekday, week 1-5).
// - GetTickCount counts CLOCK_MONOTONIC, which stops while the machine sleeps.
// Thread-safe; no call blocks.
#pragma once

#include "platform/win32/win_types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1..12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;        // 1..31
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct TIME_ZONE_INFORMATION {
  LONG Bias;  // minutes: UTC = local time + Bias
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;  // wMonth 0 when the zone has no daylight saving time
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

VQWIN_API void GetSystemTime(LPSYSTEMTIME out);
VQWIN_API void GetLocalTime(LPSYSTEMTIME out);
VQWIN_API void GetSystemTimeAsFileTime(LPFILETIME out);

// Fail with ERROR_INVALID_PARAMETER for a null pointer, a tick count of 2^63 or more,
// or (SystemTimeToFileTime) a field out of range; wDayOfWeek is ignored on input.
VQWIN_API BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);
VQWIN_API BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time);
VQWIN_API BOOL FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_file_time);
VQWIN_API BOOL LocalFileTimeToFileTime(const FILETIME* local_file_time, LPFILETIME file_time);
// The local time of `universal` in the current zone (`zone` must be null: the zone of
// another TIME_ZONE_INFORMATION is not kept here, ERROR_NOT_SUPPORTED), at the offset in
// force at that instant, as FileTimeToLocalFileTime. ERROR_INVALID_PARAMETER for a
// null pointer or a field out of range.
VQWIN_API BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* universal,
                                               LPSYSTEMTIME local);

// Milliseconds since boot; GetTickCount wraps after 49.7 days as on Windows.
VQWIN_API DWORD GetTickCount();
VQWIN_API ULONGLONG GetTickCount64();

// Nanoseconds of CLOCK_MONOTONIC; the frequency is always 1e9. Null -> FALSE with
// ERROR_INVALID_PARAMETER.
VQWIN_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
VQWIN_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// TIME_ZONE_ID_UNKNOWN for a zone without daylight saving time this year, else
// STANDARD or DAYLIGHT as now; TIME_ZONE_ID_INVALID with ERROR_INVALID_PARAMETER for null.
VQWIN_API DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION out);
