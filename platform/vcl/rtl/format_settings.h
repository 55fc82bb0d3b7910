// FormatSettings: the separators and date and time formats that every text
// conversion of the run-time library reads and writes.
//
// The defaults are the "C" forms, whatever the environment: '.' decimal, ',' thousands,
// '-' between date parts, ':' between time parts, "yyyy-mm-dd" and "hh:nn:ss". In a
// format, '/' stands for DateSeparator and ':' for TimeSeparator; y, m, d, h, n, s and
// z are the year, month, day, hour, minute, second and millisecond (yy and yyyy; m and
// mm; ...), other characters are copied. One process-wide object, made on first use
// and never destroyed; a program (or a test) sets it before others read it: it is not
// synchronised.
#pragma once

#include "platform/vcl/rtl/types.h"

namespace vcl {

struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'-';
  char16_t TimeSeparator = u':';
  String ShortDateFormat = u"yyyy-mm-dd";
  String LongTimeFormat = u"hh:nn:ss";
};

TFormatSettings& FormatSettings();

}  // namespace vcl
