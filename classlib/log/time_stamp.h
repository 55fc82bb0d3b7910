// vq::log::TimeStamp: a point in time as the eight 16-bit fields of the core's time
// record (year, month 1-12, day of the week 0-6 from Sunday, day of the month, hour,
// minute, second, millisecond), with its texts.
//
// Immutable once made, so any thread may read it. format takes a private lock of the
// date formatting for a moment; nothing else blocks.
//
// Texts: the date in the user's time locale (LC_ALL, else LC_TIME, else LANG, when
// that locale exists on the machine, else "C"): the short form strftime "%x", the
// long form "%A, %B %-d, %Y"; the time "%X". In the "C" locale: "03/05/24 07:08:09"
// and "Tuesday, March 5, 2024 07:08:09". Errors throw vq::ResultException: a failing
// clock with its code; a field outside its range (format only) with the code of
// ERROR_INVALID_PARAMETER; a text beyond 200 bytes with that of
// ERROR_INSUFFICIENT_BUFFER.
#pragma once

#include "classlib/object.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"
#include "core/vq_time.h"

namespace vq::log {

class VQCL_API TimeStamp : public Object {
 public:
  // Now: the local time when `local` is true, else universal time.
  explicit TimeStamp(bool local);
  // The time given.
  explicit TimeStamp(const VQTimeRecord& time);
  ~TimeStamp() override;

  // format(false).
  String toString() const override;
  // The date (long or short form), a blank, the time.
  virtual String format(bool longDate) const;
  // YYYYMMDDhhmmss.mmm: year x 10^13 + month x 10^11 + day x 10^9 + hour x 10^7 +
  // minute x 10^5 + second x 10^3 + millisecond as a decimal of scale 3 (the day of
  // the week is not part of it); 6 ms end it in ".006".
  virtual String toDecimalString() const;

 private:
  VQTimeRecord m_time;
};

}  // namespace vq::log
