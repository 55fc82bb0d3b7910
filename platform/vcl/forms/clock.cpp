/*
 * Supplies the current clock through one atomic pointer, where null stands for the built-in steady
 * clock.
 */
#include "platform/vcl/forms/clock.h"

#include <atomic>
#include <chrono>

namespace vcl {
namespace {

class SteadyClock : public Clock {
 public:
  int64_t NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

Clock& Steady() {
  static SteadyClock* clock = new SteadyClock;  // never destroyed: timers may outlive statics
  return *clock;
}

std::atomic<Clock*>& Current() {
  static std::atomic<Clock*> current{nullptr};
  return current;
}

}  // namespace

Clock::~Clock() = default;

Clock& GetClock() {
  // The acquire load pairs with the exchange in SetClock, so a thread that sees a new clock also
  // sees it fully constructed.
  Clock* clock = Current().load(std::memory_order_acquire);
  return clock != nullptr ? *clock : Steady();
}

Clock* SetClock(Clock* clock) {
  Clock* previous = Current().exchange(clock, std::memory_order_acq_rel);
  // Never answers null, so the result can be passed back to SetClock to restore the earlier clock.
  return previous != nullptr ? previous : &Steady();
}

}  // namespace vcl
