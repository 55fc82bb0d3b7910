// FakeClock: a clock that moves only when a test advances it. Made, it puts itself in
// place of the process's clock; gone, it puts the previous one back. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/vcl/forms/clock.h"

namespace vcl::testing {

class FakeClock : public Clock {
 public:
  FakeClock();
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  int64_t NowMs() override { return now_.load(); }
  void Advance(int64_t ms) { now_ += ms; }

 private:
  std::atomic<int64_t> now_{0};
  Clock* previous_ = nullptr;
};

}  // namespace vcl::testing
