/*
 * Chains clocks through SetClock's return value, so nested fakes must be destroyed in reverse
 * order.
 */
#include "platform/vcl/testing/fake_clock.h"

namespace vcl::testing {

FakeClock::FakeClock() : previous_(SetClock(this)) {}

FakeClock::~FakeClock() { SetClock(previous_); }

}  // namespace vcl::testing
