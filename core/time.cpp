// VQTimeGetLocal and VQTimeGetSystem over the stand-in's GetLocalTime and GetSystemTime.
#include "core/core_error.h"
#include "core/vq_time.h"
#include "platform/win32/win_time.h"

namespace {

// Each call rejects a null record before reading the clock, then fills a local SYSTEMTIME and
// copies it out field by field.
static_assert(sizeof(VQTimeRecord) == sizeof(SYSTEMTIME), "the record is SYSTEMTIME's layout");

void copy_record(const SYSTEMTIME& from, VQTimeRecord& to) {
  // The values are positional, day of week before day of month; the size check cannot catch two
  // swapped fields.
  to = VQTimeRecord{from.wYear, from.wMonth,  from.wDayOfWeek, from.wDay,
                    from.wHour, from.wMinute, from.wSecond,    from.wMilliseconds};
}

}  // namespace

VQRESULT VQTimeGetLocal(VQTimeRecord* time) {
  return vq::core::guarded([&]() -> VQRESULT {
    if (!time) return E_INVALIDARG;
    SYSTEMTIME now;
    GetLocalTime(&now);
    copy_record(now, *time);
    return 0;
  });
}

VQRESULT VQTimeGetSystem(VQTimeRecord* time) {
  return vq::core::guarded([&]() -> VQRESULT {
    if (!time) return E_INVALIDARG;
    SYSTEMTIME now;
    // Universal time, whatever TZ says; under "IST-5:30" VQTimeGetLocal reads 19800 seconds ahead
    // of this.
    GetSystemTime(&now);
    copy_record(now, *time);
    return 0;
  });
}
