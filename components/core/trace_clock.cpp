/*
 * Hands out the pair of functions that the trace's timing reads, with the system's performance
 * counter behind any that is unset.
 */
#include "components/core/trace_clock.h"

#include "platform/win32/win_time.h"

namespace vl {
namespace {

int64_t SystemFrequency() {
  LARGE_INTEGER value{};
  return QueryPerformanceFrequency(&value) ? value.QuadPart : 0;
}

int64_t SystemCounter() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

TraceClock current_clock{nullptr, nullptr};

}  // namespace

TraceClock CurrentTraceClock() {
  // Each function falls back separately, so setting just one keeps the system's other.
  return TraceClock{current_clock.frequency != nullptr ? current_clock.frequency : SystemFrequency,
                    current_clock.counter != nullptr ? current_clock.counter : SystemCounter};
}

void SetTraceClock(TraceClock clock) { current_clock = clock; }

}  // namespace vl
