/*
 * Lets threads wait on a gate until it opens or time runs out, on real time or on time that a test
 * moves. Opening sets the flag under the gate's lock and wakes the waiters, which check it again
 * themselves. The manual clock keeps the gates being waited on, so that advance can wake them.
 * Lock order matters: advance takes the clock's lock and then a gate's, while a waiter never holds
 * both.
 */
#include "clcache/support/messages/engine_clock.h"

#include <chrono>
#include <ctime>

#include "platform/win32/win_time.h"

void EngineGate::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

void EngineGate::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
}

bool EngineGate::isOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

namespace {
uint64_t steadyNanoseconds() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}
}  // namespace

SteadyEngineClock::SteadyEngineClock() : startTicks_(GetTickCount64()), startSeconds_(std::time(nullptr)) {}

uint64_t SteadyEngineClock::engineMilliseconds() {
  // The first caller sets the zero point, however old the clock object is.
  std::call_once(engineStartOnce_, [this] { engineStartNs_ = steadyNanoseconds(); });
  return (steadyNanoseconds() - engineStartNs_) / 1000000;
}

// Wraps to 0 after 2^32 milliseconds, about 49.7 days.
uint32_t SteadyEngineClock::ticks() { return uint32_t(GetTickCount64() - startTicks_); }

uint32_t SteadyEngineClock::secondsSinceStart() { return uint32_t(std::time(nullptr) - startSeconds_); }

bool SteadyEngineClock::waitGate(EngineGate& gate, uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(gate.mutex_);
  return gate.changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return gate.open_; });
}

bool ManualEngineClock::waitGate(EngineGate& gate, uint32_t milliseconds) {
  uint64_t deadline = now_.load() + milliseconds;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.insert(&gate);
  }
  // Counted once the deadline is fixed and the gate registered, so a test that sees the count can
  // advance time and reach this wait.
  waitsBegun_.fetch_add(1);
  bool open;
  {
    std::unique_lock<std::mutex> lock(gate.mutex_);
    gate.changed_.wait(lock, [&] { return gate.open_ || now_.load() >= deadline; });
    open = gate.open_;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing by iterator drops one entry; by value it would also forget other threads waiting on
  // the same gate.
  waiting_.erase(waiting_.find(&gate));
  return open;
}

void ManualEngineClock::advance(uint64_t milliseconds) {
  now_.fetch_add(milliseconds);
  std::lock_guard<std::mutex> lock(mutex_);
  for (EngineGate* gate : waiting_) {
    // Taking the gate's lock orders the new time before a waiter's next look at it.
    std::lock_guard<std::mutex> gateLock(gate->mutex_);
    gate->changed_.notify_all();
  }
}

EngineClock& VcdeEngineClock() {
  static SteadyEngineClock clock;
  return clock;
}
