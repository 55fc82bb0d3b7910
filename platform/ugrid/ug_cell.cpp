/*
 * Each setter stores the value, its kind and a display text made at once, so reading the text
 * formats nothing and a date-time keeps the locale in force when it was set.
 */
#include "platform/ugrid/ug_cell.h"

#include <charconv>
#include <ctime>

#include "classlib/log/user_time_format.h"

void CUGCell::SetText(LPCTSTR text) {
  m_text = CString(text);
  m_dataType = UGCELLDATA_STRING;
}

void CUGCell::SetNumber(double number) {
  char text[32];
  // Without a precision this gives the shortest text that reads back as the same double: 2.5 gives
  // "2.5".
  auto [end, error] = std::to_chars(text, text + sizeof text, number, std::chars_format::general);
  m_text = CString(std::string(text, error == std::errc() ? end : text));
  m_number = number;
  m_dataType = UGCELLDATA_NUMBER;
}

void CUGCell::SetTime(int year, int month, int day, int hour, int minute, int second) {
  const int fields[6] = {year, month, day, hour, minute, second};
  for (int i = 0; i < 6; ++i) m_time[i] = fields[i];
  std::tm time{};
  // std::tm counts years from 1900 and months from 0: December 2024 becomes 124 and 11.
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  char text[128];
  size_t length = vq::log::detail::formatUserTime("%x %X", time, text, sizeof text);
  m_text = CString(std::string(text, length));
  m_dataType = UGCELLDATA_TIME;
}

void CUGCell::GetTime(int* year, int* month, int* day, int* hour, int* minute, int* second) const {
  int* out[6] = {year, month, day, hour, minute, second};
  for (int i = 0; i < 6; ++i) {
    if (out[i]) *out[i] = m_time[i];
  }
}
