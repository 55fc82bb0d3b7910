#include "clcache/support/wait_event.h"

#include <algorithm>
#include <chrono>

#include "clcache/support/messages/engine_clock.h"

namespace {
// A timed wait sleeps in slices and reads the clock between them, so that a manual
// clock's jump ends it as a real one's time does.
constexpr uint32_t kSliceMs = 5;
}  // namespace

void WaitEvent::signal() {
  // A second release would overflow the binary semaphore: only the first one counts.
  if (!latched_.exchange(true, std::memory_order_acq_rel)) semaphore_.release();
}

bool WaitEvent::waitForever() {
  semaphore_.acquire();
  latched_.store(false, std::memory_order_release);
  return true;
}

bool WaitEvent::wait(uint32_t milliseconds, EngineClock& clock) {
  if (milliseconds == kInfinite) return waitForever();
  return waitUntil(clock.engineMilliseconds() + milliseconds, clock);
}

bool WaitEvent::waitUntil(uint64_t deadline, EngineClock& clock) {
  for (;;) {
    const uint64_t now = clock.engineMilliseconds();
    const uint32_t slice = now >= deadline ? 0 : uint32_t(std::min<uint64_t>(deadline - now, kSliceMs));
    if (semaphore_.try_acquire_for(std::chrono::milliseconds(slice))) {
      latched_.store(false, std::memory_order_release);
      return true;
    }
    if (clock.engineMilliseconds() >= deadline) return false;
  }
}
