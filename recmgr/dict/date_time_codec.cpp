/*
 * Converts between broken-down dates and two packed stored forms, and reads date-time text
 * straight into them. Both forms rest on one day count from 0001-01-01: DaysFromYearOne builds it
 * and DateOfDays takes it apart. ParseDateTimeText has ReadFields collect the numbers of a text,
 * then passes time stamps to one of the encoders. Nothing is kept between calls, but the local
 * clock or zone is read for some time stamps.
 */
#include "recmgr/dict/date_time_codec.h"

#include "platform/win32/win_time.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr uint16_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// C++ division truncates toward zero, so one is taken off when a remainder is left and the signs
// differ: -1 by 60 gives -1, not 0. Times moved back over midnight depend on it.
constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

constexpr bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 0001-01-01; the month is taken within 1 to 12 for its table.
constexpr int64_t DaysFromYearOne(int64_t year, uint32_t month, int64_t day) {
  const int64_t y = year - 1;
  // Counts the leap days of finished years only: for 1900, y is 1899, and 693135 + 474 - 18 + 4
  // gives 693595. The month loop adds the leap day of `year` itself.
  int64_t days = 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
  const uint32_t before = month < 1 ? 0 : (month > 12 ? 11 : month - 1);
  for (uint32_t m = 0; m < before; ++m) days += kMonthDays[m] + (m == 1 && IsLeap(year) ? 1 : 0);
  return days + day - 1;
}

// The civil date of a day count from 0001-01-01.
void DateOfDays(int64_t days, RecmgrTimeStamp* out) {
  // Shift to the count from 0000-03-01, which puts the leap day last in its year.
  const int64_t z = days + 306;
  // An era is 400 years, or 146097 days. Subtracting 146096 first makes a negative count round
  // down, so doe stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, so mp 10 is January. Day count 0 gives doe 306, doy 306, mp 10 and
  // day 1; January then takes the next year number, which makes 0001-01-01.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  out->year = int16_t(yoe + era * 400 + (month <= 2 ? 1 : 0));
  out->month = uint16_t(month);
  out->day = uint16_t(day);
}

constexpr int64_t kDays1900 = DaysFromYearOne(1900, 1, 1);
constexpr int64_t kDaysLast = DaysFromYearOne(9999, 12, 31);

uint32_t Load32(const uint8_t* in) { return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24; }

void Save32(uint32_t v, uint8_t* out) {
  for (int i = 0; i < 4; ++i, v >>= 8) out[i] = uint8_t(v);
}

}  // namespace

int32_t CurrentTimeZoneBias() {
  TIME_ZONE_INFORMATION zone{};
  switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_DAYLIGHT: return zone.Bias + zone.DaylightBias;
    case TIME_ZONE_ID_STANDARD: return zone.Bias + zone.StandardBias;
    case TIME_ZONE_ID_UNKNOWN: return zone.Bias;
    default: return 0;
  }
}

uint64_t TimestampEncode(const RecmgrTimeStamp& s, int32_t bias) {
  const int64_t days = DaysFromYearOne(s.year, s.month, s.day);
  const int64_t seconds = days * 86400 + int64_t(s.hour) * 3600 + (int64_t(s.minute) + bias) * 60 + s.second;
  // Before the first tick (a negative year, or a bias west of year one) there is no value.
  if (seconds < 0) return 0;
  return uint64_t(seconds) * kTicksPerSecond + s.fraction;
}

RecmgrTimeStamp TimestampDecode(uint64_t value, int32_t bias) {
  RecmgrTimeStamp s{};
  s.fraction = uint32_t(value % kTicksPerSecond);
  const int64_t seconds = int64_t(value / kTicksPerSecond);
  s.second = uint16_t(seconds % 60);
  // The bias is in whole minutes, so second and fraction are already final. Value 0 with bias 60
  // gives minute -60, hour -1 and day -1, which floor division turns into 23:00 on the last day of
  // year 0.
  const int64_t minutes = seconds / 60 - bias;
  s.minute = uint16_t(minutes - FloorDiv(minutes, 60) * 60);
  const int64_t hours = FloorDiv(minutes, 60);
  s.hour = uint16_t(hours - FloorDiv(hours, 24) * 24);
  DateOfDays(FloorDiv(hours, 24), &s);
  return s;
}

int32_t DateTimeEncode(const RecmgrTimeStamp& stamp, uint8_t out[8]) {
  RecmgrTimeStamp s = stamp;
  for (int i = 0; i < 8; ++i) out[i] = 0;
  // Accepts both units: 1000000 (in 100 ns) becomes 100 ms, while 105 is taken as milliseconds
  // already.
  if (s.fraction % 10000 == 0) s.fraction /= 10000;
  if (s.year < 1753 || s.year > 9999 || s.fraction > 999) return kDateTimeOutOfRange;
  int64_t days = DaysFromYearOne(s.year, s.month, s.day) - kDays1900;
  uint32_t ms = s.fraction;
  // Milliseconds are kept in steps of 1/300 s: the last digit moves to 0, 3 or 7.
  if (ms > 99) {
    static constexpr int8_t kStep[10] = {1, 0, 1, 0, -1, 2, 1, 0, -1, 1};
    ms = uint32_t(int32_t(ms) + kStep[ms % 10]);
  }
  // Only 999 rounds up to 1000. The carry can reach the date: 23:59:59.999 becomes midnight of the
  // next day, which the range check below refuses after 9999-12-31.
  if (ms == 1000) {
    ms = 0;
    if (++s.second >= 60) {
      s.second = 0;
      if (++s.minute >= 60) {
        s.minute = 0;
        if (++s.hour >= 24) {
          s.hour = 0;
          ++days;
        }
      }
    }
    if (days > kDaysLast - kDays1900) return kDateTimeOutOfRange;
  }
  Save32(((uint32_t(s.hour) * 60 + s.minute) * 60 + s.second) * 1000 + ms, out);
  Save32(uint32_t(int32_t(days)), out + 4);
  return 0;
}

RecmgrTimeStamp DateTimeDecode(const uint8_t in[8]) {
  RecmgrTimeStamp s{};
  const uint32_t ms = Load32(in);
  const int32_t days = int32_t(Load32(in + 4));
  DateOfDays(kDays1900 + days, &s);
  s.hour = uint16_t(ms / 3600000);
  s.minute = uint16_t(ms % 3600000 / 60000);
  s.second = uint16_t(ms % 60000 / 1000);
  s.fraction = ms % 1000;
  return s;
}

namespace {

// The values follow the order of the numbers in a text and also index Fields::value. A number
// found at kDone is refused before the store, which keeps the index below 8.
enum Field { kYear = 1, kMonth, kDay, kHour, kMinute, kSecond, kFraction, kDone };

struct Fields {
  uint32_t value[8] = {};
};

// 0, or -1 at the first fault; `fields` keeps what was read. `twoDigitTime` tells that
// the first number had two digits and a ":" after it.
int32_t ReadFields(const char* text, int first, Fields* fields, bool* twoDigitTime) {
  int field = first;
  bool firstNumber = true;
  for (size_t i = 0; text[i] != '\0';) {
    const char c = text[i];
    if (c == '-') {
      // `field` is the one to be read next, so a hyphen is accepted just before a month or day,
      // single or doubled.
      if (field != kMonth && field != kDay) return -1;
      i += text[i + 1] == '-' ? 2 : 1;
      continue;
    }
    if (c == ' ' || c == ':' || c == '.') {
      ++i;
      continue;
    }
    if (c < '0' || c > '9') return -1;
    if (field == kDone) return -1;
    size_t digits = 0;
    uint64_t value = 0;
    uint32_t nine = 0;  // the fraction's first nine digits
    for (; text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      // The bound stops the growth before a long run of digits can wrap round to a small, valid
      // value.
      if (value < 100000000000ULL) value = value * 10 + uint64_t(text[i] - '0');
      if (digits < 9) nine = nine * 10 + uint32_t(text[i] - '0');
    }
    // This must come before the field checks, where two digits would fail as a year. Nothing is
    // stored yet; the caller reads the text again from the hour.
    if (twoDigitTime && firstNumber && digits == 2 && text[i] == ':') {
      *twoDigitTime = true;
      return 0;
    }
    firstNumber = false;
    switch (field) {
      case kYear: if (digits != 4 || value > 10000) return -1; break;
      case kMonth: if (digits != 2 || value < 1 || value > 12) return -1; break;
      case kDay: if (digits != 2 || value < 1 || value > 31) return -1; break;
      case kHour: if (digits != 2 || value > 23) return -1; break;
      case kMinute:
      case kSecond: if (digits != 2 || value >= 60) return -1; break;
      case kFraction:
        // Pads to nanoseconds: ".5" holds one digit, and eight more tens make it 500000000. Digits
        // past the ninth are dropped.
        for (size_t k = digits; k < 9; ++k) nine *= 10;
        value = nine;
        break;
    }
    fields->value[field] = uint32_t(value);
    ++field;
  }
  return 0;
}

}  // namespace

int32_t ParseDateTimeText(const char* text, uint8_t* target, int32_t kind, bool dateTime) {
  Fields f;
  int32_t result;
  if (kind == kTextTime) {
    result = ReadFields(text, kHour, &f, nullptr);
    // The fraction in hundredths of a second.
    target[0] = uint8_t(f.value[kFraction] / 10000000);
    target[1] = uint8_t(f.value[kSecond]);
    target[2] = uint8_t(f.value[kMinute]);
    target[3] = uint8_t(f.value[kHour]);
    return result;
  }
  if (kind == kTextDate) {
    result = ReadFields(text, kYear, &f, nullptr);
    target[0] = uint8_t(f.value[kDay]);
    target[1] = uint8_t(f.value[kMonth]);
    target[2] = uint8_t(f.value[kYear]);
    target[3] = uint8_t(f.value[kYear] >> 8);
    return result;
  }
  bool timeOnly = false;
  result = ReadFields(text, kYear, &f, &timeOnly);
  if (timeOnly) {
    f = Fields{};
    SYSTEMTIME today{};
    GetLocalTime(&today);
    f.value[kYear] = today.wYear;
    f.value[kMonth] = today.wMonth;
    f.value[kDay] = today.wDay;
    result = ReadFields(text, kHour, &f, nullptr);
  }
  RecmgrTimeStamp s{int16_t(f.value[kYear]), uint16_t(f.value[kMonth]), uint16_t(f.value[kDay]),
                    uint16_t(f.value[kHour]), uint16_t(f.value[kMinute]), uint16_t(f.value[kSecond]), 0};
  if (dateTime) {
    s.fraction = f.value[kFraction] / 1000000;  // milliseconds
    // The encoder's status is not passed on: a date before 1753 leaves eight zero bytes, and the
    // reader's own result is returned.
    DateTimeEncode(s, target);
  } else {
    s.fraction = f.value[kFraction] / 100;  // 100 ns
    uint64_t v = TimestampEncode(s, CurrentTimeZoneBias());
    for (int i = 0; i < 8; ++i, v >>= 8) target[i] = uint8_t(v);
  }
  return result;
}
