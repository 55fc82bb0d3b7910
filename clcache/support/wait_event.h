// WaitEvent: the event a client waits on. Auto-reset with a latched signal: a signal
// sent while nobody waits lets the next wait pass, and signals sent before a wait
// collapse into one. A client queues itself, leaves its file and only then waits, so a
// signal may well come first; a pulse would lose it and hang the wait.
//
// Timed waits measure their time on an engine clock, so tests drive them with the
// manual clock. signal and wait may be called from any thread; one thread waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <semaphore>

class EngineClock;

class WaitEvent {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  void signal();
  // True when a signal ended the wait, false when `milliseconds` of `clock` passed.
  bool wait(uint32_t milliseconds, EngineClock& clock);
  // The same until the clock reads `deadline` (engine milliseconds).
  bool waitUntil(uint64_t deadline, EngineClock& clock);
  bool wait() { return waitForever(); }

 private:
  bool waitForever();

  std::binary_semaphore semaphore_{0};
  std::atomic<bool> latched_{false};  // a release is pending on the semaphore
};
