/*
 * Converts date-time values to and from calendar fields, text and time stamps. A TDateTime counts
 * days from 1899-12-30, with the time of day as its fraction. Reading a value goes through
 * DateTimeToTimeStamp, which checks the range and rounds to whole milliseconds, and then through
 * Decode into the fields that the formatting uses. Building one goes through the TryEncode
 * functions, and Compose joins the two halves. Text is written and parsed with the current
 * FormatSettings, so a change of those changes both directions.
 */
#include "platform/vcl/rtl/date_time.h"

#include <cmath>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/rtl_consts.h"
#include "platform/win32/win_time.h"

namespace vcl {
namespace {

constexpr int64_t kUnixEpochDay = 25569;       // TDateTime of 1970-01-01
constexpr double kFirstDay = -693593.0;        // TDateTime of 0001-01-01
constexpr double kPastLastDay = 2958466.0;     // TDateTime of 10000-01-01
constexpr int32_t kMSecsPerHour = 3'600'000;
constexpr int32_t kMSecsPerMinute = 60'000;

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the era-based
// algorithm: 400-year eras of 146097 days from 0000-03-01).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  year -= month <= 2;
  // The adjustment makes the division round down for negative years, where C++ would round toward
  // zero.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // Gives the days before the month, counted from March: 0 for March, 31 for April, 337 for
  // February. The 153 is the length of five months such as March to July.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 2000-03-01 the era is 5 and the day of the era 0: 5 * 146097 - 719468 = 11017 days after
  // 1970-01-01.
  return era * 146097 + day_of_era - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  // Takes the leap days out before dividing by 365. On the era's last day, 146096, this gives
  // (146096 - 100 + 4 - 1) / 365 = 399, so the leap day does not open a year 400.
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // The inverse of the month formula above; mp is 0 for March and 11 for February.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = year_of_era + era * 400 + (month <= 2);
}

// A date (whole days) and a time of day as one value: before 1899-12-30 the fraction
// still counts forward from the day's start.
TDateTime Compose(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

struct Parts {
  int64_t year;
  int month, day, hour, minute, second, msec;
};

// Working from the rounded stamp keeps the fields consistent: a time just short of midnight that
// rounds up shows the next day at 00:00. Raises EConvertError for values outside the range.
Parts Decode(TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  Parts p{};
  CivilFromDays(static_cast<int64_t>(stamp.Date) - DateDelta - kUnixEpochDay, p.year, p.month, p.day);
  p.hour = stamp.Time / kMSecsPerHour;
  p.minute = stamp.Time / kMSecsPerMinute % 60;
  p.second = stamp.Time / 1000 % 60;
  p.msec = stamp.Time % 1000;
  return p;
}

void AppendNumber(String& out, int64_t value, size_t width) {
  String digits = IntToStr(value);
  if (digits.size() < width) out.append(width - digits.size(), u'0');
  out += digits;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// `format` filled with the parts; see format_settings.h for the letters.
void AppendFormatted(String& out, std::u16string_view format, const Parts& p) {
  const TFormatSettings& settings = FormatSettings();
  for (size_t i = 0; i < format.size();) {
    const char16_t letter = Lower(format[i]);
    size_t run = 1;  // a run of one letter in either case
    // Only letters form runs; another character is handled alone, so "//" gives two separators.
    if (letter >= u'a' && letter <= u'z') {
      while (i + run < format.size() && Lower(format[i + run]) == letter) ++run;
    }
    const size_t pad = run >= 2 ? 2 : 1;
    switch (letter) {
      case u'y':
        // "yy" writes 2005 as "05"; three or more letters write all four digits.
        if (run <= 2) {
          AppendNumber(out, p.year % 100, 2);
        } else {
          AppendNumber(out, p.year, 4);
        }
        break;
      case u'm': AppendNumber(out, p.month, pad); break;
      case u'd': AppendNumber(out, p.day, pad); break;
      case u'h': AppendNumber(out, p.hour, pad); break;
      case u'n': AppendNumber(out, p.minute, pad); break;
      case u's': AppendNumber(out, p.second, pad); break;
      case u'z': AppendNumber(out, p.msec, run >= 2 ? 3 : 1); break;
      case u'/': out += settings.DateSeparator; break;
      case u':': out += settings.TimeSeparator; break;
      // Copied from the format itself, not from the lowered letter, so its case is kept.
      default: out.append(format.substr(i, run)); break;
    }
    i += run;
  }
}

// A reader of date and time texts.
class Scanner {
 public:
  explicit Scanner(std::u16string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  size_t Position() const { return pos_; }
  void Rewind(size_t pos) { pos_ = pos; }

  bool Char(char16_t c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Tells whether it moved, because a blank is required between a date and a time.
  bool Blanks() {
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] == u' ') ++pos_;
    return pos_ > start;
  }

  // 1 to `max_digits` digits; `digits` tells how many there were.
  bool Number(size_t max_digits, int& value, size_t& digits) {
    value = 0;
    digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
      // Fails on one digit too many but leaves the position after those already read; a caller
      // that wants to try another reading must rewind. The limits in use, at most 4 digits, keep
      // value far from overflow.
      if (++digits > max_digits) return false;
      value = value * 10 + (text_[pos_++] - u'0');
    }
    return digits > 0;
  }

 private:
  std::u16string_view text_;
  size_t pos_ = 0;
};

// The order of the year, month and day in ShortDateFormat, as the letters 'y', 'm',
// 'd'; letters the format lacks follow in that order.
void DateOrder(char16_t order[3]) {
  // Repeated letters count once, so "d/m/yyyy" gives d, m, y, while a format with only "m/d" gets
  // y appended. The order always ends with three entries, which ScanDate relies on.
  int n = 0;
  auto add = [&](char16_t letter) {
    for (int k = 0; k < n; ++k) {
      if (order[k] == letter) return;
    }
    order[n++] = letter;
  };
  for (char16_t c : FormatSettings().ShortDateFormat) {
    const char16_t letter = Lower(c);
    if (letter == u'y' || letter == u'm' || letter == u'd') add(letter);
  }
  for (char16_t letter : {u'y', u'm', u'd'}) add(letter);
}

bool ScanDate(Scanner& s, TDateTime& date) {
  char16_t order[3];
  DateOrder(order);
  int year = 0, month = 0, day = 0;
  const char16_t separator = FormatSettings().DateSeparator;
  for (int k = 0; k < 3; ++k) {
    if (k > 0 && !s.Char(separator)) return false;
    int value = 0;
    size_t digits = 0;
    if (!s.Number(4, value, digits)) return false;
    if (order[k] == u'y') {
      // One or two digits mean a year from 1950 to 2049: 49 is 2049 and 50 is 1950. Longer ones
      // are taken as written, so "0049" is the year 49.
      year = digits <= 2 ? value + (value < 50 ? 2000 : 1900) : value;
    } else if (order[k] == u'm') {
      month = value;
    } else {
      day = value;
    }
  }
  // At most four digits were read for each number, so the casts lose nothing; TryEncodeDate
  // refuses days and months that do not exist.
  return TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day), date);
}

bool ScanTime(Scanner& s, TDateTime& time) {
  const TFormatSettings& settings = FormatSettings();
  int hour = 0, minute = 0, second = 0, msec = 0;
  size_t digits = 0;
  if (!s.Number(2, hour, digits) || !s.Char(settings.TimeSeparator) || !s.Number(2, minute, digits)) return false;
  // Seconds are optional, but a second separator commits to them, and milliseconds may follow only
  // after seconds.
  if (s.Char(settings.TimeSeparator)) {
    if (!s.Number(2, second, digits)) return false;
    if (s.Char(settings.DecimalSeparator)) {
      if (!s.Number(3, msec, digits)) return false;
      for (; digits < 3; ++digits) msec *= 10;  // ".25" is 250 milliseconds
    }
  }
  return TryEncodeTime(static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(second),
                       static_cast<uint16_t>(msec), time);
}

}  // namespace

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& value) {
  // The month is checked before DaysInMonth, which uses it as an array index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  value = static_cast<TDateTime>(DaysFromCivil(year, month, day) + kUnixEpochDay);
  return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  TDateTime value = 0;
  if (!TryEncodeDate(year, month, day, value)) throw EConvertError(SDateEncodeError);
  return value;
}

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
  const Parts p = Decode(value);
  year = static_cast<uint16_t>(p.year);
  month = static_cast<uint16_t>(p.month);
  day = static_cast<uint16_t>(p.day);
}

bool TryEncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec, TDateTime& value) {
  if (hour > 23 || minute > 59 || second > 59 || msec > 999) return false;
  // The largest time is 86399999 ms, which fits an int and gives a fraction below 1, so it never
  // spills into the next day.
  value = static_cast<double>(hour * kMSecsPerHour + minute * kMSecsPerMinute + second * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec) {
  TDateTime value = 0;
  if (!TryEncodeTime(hour, minute, second, msec, value)) throw EConvertError(STimeEncodeError);
  return value;
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& msec) {
  const Parts p = Decode(value);
  hour = static_cast<uint16_t>(p.hour);
  minute = static_cast<uint16_t>(p.minute);
  second = static_cast<uint16_t>(p.second);
  msec = static_cast<uint16_t>(p.msec);
}

TDateTime Now() {
  SYSTEMTIME now{};
  // Date and time come from one reading, so they cannot straddle midnight.
  GetLocalTime(&now);
  return Compose(EncodeDate(now.wYear, now.wMonth, now.wDay),
                 EncodeTime(now.wHour, now.wMinute, now.wSecond, now.wMilliseconds));
}

String DateTimeToStr(TDateTime value) {
  const TFormatSettings& settings = FormatSettings();
  const Parts p = Decode(value);
  String out;
  AppendFormatted(out, settings.ShortDateFormat, p);
  // A value at midnight is written as the date alone, which TryStrToDateTime reads back as
  // midnight.
  if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.msec != 0) {
    out += u' ';
    AppendFormatted(out, settings.LongTimeFormat, p);
  }
  return out;
}

String DateToStr(TDateTime value) {
  String out;
  AppendFormatted(out, FormatSettings().ShortDateFormat, Decode(value));
  return out;
}

String TimeToStr(TDateTime value) {
  String out;
  AppendFormatted(out, FormatSettings().LongTimeFormat, Decode(value));
  return out;
}

bool TryStrToDateTime(std::u16string_view text, TDateTime& value) {
  Scanner s(text);
  s.Blanks();
  const size_t start = s.Position();
  TDateTime date = 0;
  TDateTime time = 0;
  // The date is tried first. Once one has been read, the rest must be empty or a blank and a time;
  // anything else fails without a second attempt.
  if (ScanDate(s, date)) {
    const bool blanks = s.Blanks();
    if (!s.AtEnd() && (!blanks || !ScanTime(s, time))) return false;
  } else {
    // A time alone, such as "12:30", fails in ScanDate after some digits were consumed, so it
    // starts over after the leading blanks. Its date part is day 0.
    s.Rewind(start);
    date = 0;
    if (!ScanTime(s, time)) return false;
  }
  s.Blanks();
  if (!s.AtEnd()) return false;
  value = Compose(date, time);
  return true;
}

TDateTime StrToDateTime(std::u16string_view text) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value)) throw EConvertError(SInvalidDateTime, {text});
  return value;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(value >= kFirstDay && value < kPastLastDay)) throw EConvertError(SDateTimeRange);
  // Cutting toward zero matches Compose: -1.25 is day -1 at 06:00, not day -2 at 18:00. Between -1
  // and 1 the sign has no effect, so -0.25 and 0.25 both mean 06:00 on day 0.
  const double day = std::trunc(value);
  int64_t date = static_cast<int64_t>(day) + DateDelta;
  auto time = static_cast<int64_t>(std::round(std::fabs(value - day) * MSecsPerDay));
  if (time == MSecsPerDay) {  // rounded up to the next midnight
    time = 0;
    ++date;
  }
  return TTimeStamp{static_cast<int32_t>(time), static_cast<int32_t>(date)};
}

TDateTime TimeStampToDateTime(const TTimeStamp& value) {
  // Date 1 is 0001-01-01, the first day that DateTimeToTimeStamp accepts.
  if (value.Time < 0 || value.Time >= MSecsPerDay || value.Date < 1) {
    throw EConvertError(SInvalidTimeStamp, {value.Date, value.Time});
  }
  return Compose(static_cast<double>(value.Date - DateDelta), static_cast<double>(value.Time) / MSecsPerDay);
}

double TimeStampToMSecs(const TTimeStamp& value) {
  // The cast makes the product a double; as a 32-bit integer it would overflow from day 25 on.
  return static_cast<double>(value.Date) * MSecsPerDay + value.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  // Date is an int32: at most 2^31 - 1 days.
  if (!(msecs >= 0 && msecs < 2147483648.0 * MSecsPerDay)) throw EConvertError(SDateTimeRange);
  const int64_t whole = Round(msecs);
  // Undoes TimeStampToMSecs: 86400001 gives Date 1 and Time 1. Less than one day gives Date 0,
  // which TimeStampToDateTime refuses.
  return TTimeStamp{static_cast<int32_t>(whole % MSecsPerDay), static_cast<int32_t>(whole / MSecsPerDay)};
}

}  // namespace vcl
