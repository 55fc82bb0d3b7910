#include "classlib/log/time_stamp.h"

#include <cstdint>
#include <ctime>

#include "classlib/log/user_time_format.h"
#include "classlib/math/big_decimal.h"
#include "classlib/math/big_integer.h"
#include "classlib/result_exception.h"

namespace vq::log {

namespace {

// Windows' long date of the English locales ("Tuesday, March 5, 2024"), with the
// names of the user's time locale; the C library has no long date form of its own.
constexpr const char* kLongDate = "%A, %B %-d, %Y";
constexpr const char* kShortDate = "%x";
constexpr const char* kTime = "%X";
// Each text is formatted into a buffer of this size.
constexpr size_t kTextRoom = 200;

VQTimeRecord now(bool local) {
  VQTimeRecord time{};
  check(local ? VQTimeGetLocal(&time) : VQTimeGetSystem(&time));
  return time;
}

// The calendar fields of `time`; the date formatting refuses what is out of range,
// as the system's does.
std::tm calendarOf(const VQTimeRecord& time) {
  if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.day_of_week > 6 || time.hour > 23 ||
      time.minute > 59 || time.second > 59 || time.millisecond > 999)
    throw ResultException(VQResultFromNative(ERROR_INVALID_PARAMETER));
  std::tm calendar{};
  calendar.tm_year = time.year - 1900;
  calendar.tm_mon = time.month - 1;
  calendar.tm_mday = time.day;
  calendar.tm_wday = time.day_of_week;
  calendar.tm_hour = time.hour;
  calendar.tm_min = time.minute;
  calendar.tm_sec = time.second;
  calendar.tm_isdst = -1;
  return calendar;
}

// Formats `pattern` at `out`; the bytes written.
size_t formatInto(const char* pattern, const std::tm& calendar, char* out) {
  size_t length = detail::formatUserTime(pattern, calendar, out, kTextRoom);
  if (length == 0) throw ResultException(VQResultFromNative(ERROR_INSUFFICIENT_BUFFER));
  return length;
}

}  // namespace

TimeStamp::TimeStamp(bool local) : m_time(now(local)) {}

TimeStamp::TimeStamp(const VQTimeRecord& time) : m_time(time) {}

TimeStamp::~TimeStamp() = default;

String TimeStamp::toString() const { return format(false); }

String TimeStamp::format(bool longDate) const {
  std::tm calendar = calendarOf(m_time);
  // Date, blank and time side by side, decoded once.
  char text[2 * kTextRoom];
  size_t length = formatInto(longDate ? kLongDate : kShortDate, calendar, text);
  text[length++] = ' ';
  length += formatInto(kTime, calendar, text + length);
  return String(text, static_cast<int32_t>(length), nullptr);
}

String TimeStamp::toDecimalString() const {
  // Fits 64 bits for every 16-bit year: 65535 x 10^13 is below 2^63.
  int64_t value = m_time.year;
  value = value * 100 + m_time.month;
  value = value * 100 + m_time.day;
  value = value * 100 + m_time.hour;
  value = value * 100 + m_time.minute;
  value = value * 100 + m_time.second;
  value = value * 1000 + m_time.millisecond;
  return math::BigDecimal(math::BigInteger(value), 3).toString();
}

}  // namespace vq::log
