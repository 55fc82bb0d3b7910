// The caller's date, time and time-stamp forms, the TIMESTAMP and DATETIME stored
// forms, and the date-time text reader that defaults, key values and time texts use.
//
// TIMESTAMP: an unsigned 64-bit count of 100 ns since 0001-01-01 00:00 UTC, the local
// fields shifted by the time-zone bias of the moment of conversion (not of the date).
// DATETIME: 32-bit milliseconds of the day (rounded to its 1/300 s steps), then signed
// 32-bit days since 1900-01-01. Dates are proleptic Gregorian. Plain functions of their
// arguments plus the zone and, for a text holding only a time, today's local date.
#pragma once

#include <cstdint>

struct RecmgrDate {
  int16_t year;
  uint16_t month;
  uint16_t day;
};
static_assert(sizeof(RecmgrDate) == 6);

struct RecmgrTime {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};
static_assert(sizeof(RecmgrTime) == 6);

struct RecmgrTimeStamp {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;  // 100 ns for TIMESTAMP; milliseconds (or whole ms in 100 ns) for DATETIME
};
static_assert(sizeof(RecmgrTimeStamp) == 16);

inline constexpr int32_t kDateTimeOutOfRange = 6006;

// Minutes to add to local time to get UTC, read now: the zone's bias plus its daylight
// or standard bias as one of them is in force.
int32_t CurrentTimeZoneBias();

uint64_t TimestampEncode(const RecmgrTimeStamp& stamp, int32_t bias);
RecmgrTimeStamp TimestampDecode(uint64_t value, int32_t bias);

// 0, or kDateTimeOutOfRange with eight zero bytes written.
int32_t DateTimeEncode(const RecmgrTimeStamp& stamp, uint8_t out[8]);
RecmgrTimeStamp DateTimeDecode(const uint8_t in[8]);

enum : int32_t { kTextDate = 101, kTextTime = 102, kTextTimeStamp = 8 };

// Reads the terminated text as the kind's fields and writes its stored form: DATE and
// TIME 4 bytes, a time stamp 8 (TIMESTAMP, or DATETIME when `dateTime`). 0, or -1 when
// the text does not parse; the fields read before the fault are written either way.
int32_t ParseDateTimeText(const char* text, uint8_t* target, int32_t kind, bool dateTime);
