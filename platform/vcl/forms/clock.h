// Clock: the seam through which timers read the time, in milliseconds of a steady
// clock (only differences count). The default is the process's steady clock; tests
// put a FakeClock (platform/vcl/testing/fake_clock.h) in its place with SetClock.
// GetClock and SetClock are thread-safe; a clock set must outlive its use.
#pragma once

#include <cstdint>

namespace vcl {

class Clock {
 public:
  virtual ~Clock();
  virtual int64_t NowMs() = 0;
};

Clock& GetClock();
// Puts `clock` in place (nil: the steady clock again) and answers the one it replaced.
Clock* SetClock(Clock* clock);

}  // namespace vcl
