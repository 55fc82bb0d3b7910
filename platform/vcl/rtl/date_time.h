// Dates and times: TDateTime (days since 1899-12-30, the time of day as the fraction;
// before that day the whole part counts back and the fraction still counts forward),
// its parts, its text and the time stamp.
//
// Years run from 1 to 9999 in the proleptic Gregorian calendar. Encoding a part out
// of range raises EConvertError; the Try forms answer false. Decoding rounds to the
// nearest millisecond, date and time together (23:59:59.9996 is the next day), and
// raises EConvertError for a value outside the years or not finite.
//
// Text follows FormatSettings: DateTimeToStr writes ShortDateFormat and, unless the
// time is midnight, a blank and LongTimeFormat. StrToDateTime reads the day, month and
// year in ShortDateFormat's order, separated by DateSeparator (a year of one or two
// digits below 50 is 20xx, else 19xx), then optionally blanks and
// h TimeSeparator n [TimeSeparator s [DecimalSeparator up to three digits of the
// second]]; a time alone is a time on day 0. Blanks may surround the text.
//
// TTimeStamp: Date counts days from 0001-01-01 as 1 (1899-12-30 is 693594), Time the
// milliseconds of the day. Thread-safe while FormatSettings stays unchanged.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vcl/rtl/types.h"

namespace vcl {

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& value);
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);

// Hours 0-23, minutes and seconds 0-59, milliseconds 0-999.
TDateTime EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec);
bool TryEncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec, TDateTime& value);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& msec);

// The stand-in's local time (GetLocalTime).
TDateTime Now();

String DateTimeToStr(TDateTime value);
// The date alone in ShortDateFormat; the time alone in LongTimeFormat.
String DateToStr(TDateTime value);
String TimeToStr(TDateTime value);
TDateTime StrToDateTime(std::u16string_view text);
bool TryStrToDateTime(std::u16string_view text, TDateTime& value);

struct TTimeStamp {
  int32_t Time;  // milliseconds since midnight
  int32_t Date;  // days since 0001-01-01, plus one
};

constexpr int32_t MSecsPerDay = 86'400'000;
constexpr int32_t DateDelta = 693'594;  // TTimeStamp.Date of 1899-12-30

TTimeStamp DateTimeToTimeStamp(TDateTime value);
// EConvertError for a time stamp whose Time is outside the day or whose Date is below 1.
TDateTime TimeStampToDateTime(const TTimeStamp& value);
// Date * MSecsPerDay + Time.
double TimeStampToMSecs(const TTimeStamp& value);
// Rounds to whole milliseconds; EConvertError for a count that is negative, not
// finite or past the Date range.
TTimeStamp MSecsToTimeStamp(double msecs);

}  // namespace vcl
