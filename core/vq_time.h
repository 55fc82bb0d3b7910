// The clock of the core runtime: the current local or universal time as a calendar
// record. Thread-safe; no call blocks.
#pragma once

#include "core/vq_core.h"

// Eight 16-bit fields in this order (the layout of Windows' SYSTEMTIME).
struct VQTimeRecord {
  uint16_t year;
  uint16_t month;        // 1-12
  uint16_t day_of_week;  // 0 = Sunday
  uint16_t day;          // 1-31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
};

// 0 and the time in the host's time zone (TZ, else /etc/localtime), or universal
// time; E_INVALIDARG for a null record.
VQCORE_API VQRESULT VQTimeGetLocal(VQTimeRecord* time);
VQCORE_API VQRESULT VQTimeGetSystem(VQTimeRecord* time);
