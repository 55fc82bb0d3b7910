// EngineClock: the engine's one way to read time and to wait with a time-out. The
// engine clock counts milliseconds from its first use, the tick clock milliseconds from
// the clock's creation (initialisation), and the seconds since initialisation come from
// the time of day. ManualEngineClock is the twin for tests: time moves only when the
// test advances it, and timed waits end when it passes their deadline.
//
// EngineGate is a manual-reset gate that timed waits watch. All members are
// thread-safe; waitGate blocks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

class EngineGate {
 public:
  void open();
  void close();
  bool isOpen();

 private:
  friend class SteadyEngineClock;
  friend class ManualEngineClock;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;  // guarded by mutex_
};

class EngineClock {
 public:
  virtual ~EngineClock() = default;
  virtual uint64_t engineMilliseconds() = 0;
  virtual uint32_t ticks() = 0;
  virtual uint32_t secondsSinceStart() = 0;
  // Waits until `gate` opens or `milliseconds` pass: true when the gate is open.
  virtual bool waitGate(EngineGate& gate, uint32_t milliseconds) = 0;
};

class SteadyEngineClock : public EngineClock {
 public:
  SteadyEngineClock();
  uint64_t engineMilliseconds() override;
  uint32_t ticks() override;
  uint32_t secondsSinceStart() override;
  bool waitGate(EngineGate& gate, uint32_t milliseconds) override;

 private:
  std::once_flag engineStartOnce_;
  uint64_t engineStartNs_ = 0;  // set once under engineStartOnce_
  uint64_t startTicks_;
  int64_t startSeconds_;
};

class ManualEngineClock : public EngineClock {
 public:
  uint64_t engineMilliseconds() override { return now_.load(); }
  uint32_t ticks() override { return uint32_t(now_.load()); }
  uint32_t secondsSinceStart() override { return uint32_t(now_.load() / 1000); }
  bool waitGate(EngineGate& gate, uint32_t milliseconds) override;

  // Moves time on and ends the waits whose deadline it reaches.
  void advance(uint64_t milliseconds);
  // Timed waits begun so far, for a test that must know a thread is waiting.
  uint64_t waitsBegun() const { return waitsBegun_.load(); }

 private:
  std::atomic<uint64_t> now_{0};
  std::atomic<uint64_t> waitsBegun_{0};
  std::mutex mutex_;
  std::multiset<EngineGate*> waiting_;  // guarded by mutex_
};

// The clock the engine reads: a process-wide SteadyEngineClock.
EngineClock& VcdeEngineClock();
