// The machine's clock and the dispatcher lock: where kernel threads wait.
//
// Every wait of the kernel (events, mutexes, resources, thread ends, delays, virtual
// processors) queues the thread's wait block under the one dispatcher lock and parks
// the thread until another thread ends the wait or its timeout passes. With the virtual
// clock, time moves only when every registered kernel thread waits: it then jumps to
// the earliest deadline and ends every wait due then, in registration order. A thread
// whose wait has been ended counts as running until it resumes, so a hand-off never
// lets time jump. Every thread waiting with no deadline is a deadlock, reported at once
// with each thread and what it waits for; threads that wait while nothing moves for
// the profile's stall limit are reported too. With the real clock, timeouts are the
// host's steady clock and nothing is reported.
//
// Thread records outlive every wait (they live as long as the machine), so a waker may
// let its threads go after it has let go of the lock.
//
// Thread-safe. The dispatcher lock is held only briefly and never across a park.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ksim/core/ksim_thread.h"
#include "platform/ksim/system/machine_profile.h"

namespace ksim {

class Verifier;

// The dispatcher lock. A thread whose wait is ended under it resumes only once the lock
// is let go, so it never runs straight into the lock its waker still holds.
class DispatcherLock {
 public:
  void lock() { mutex_.lock(); }
  void unlock();
  // With the lock held: `block`'s thread is let go once the lock is.
  void ResumeAfterUnlock(KsimWaitBlock* block);

 private:
  std::mutex mutex_;
  KsimWaitBlock* resuming_ = nullptr;  // guarded by mutex_, linked by resuming_next
};

class VirtualClock {
 public:
  VirtualClock(const MachineProfile& profile, Verifier& verifier);
  ~VirtualClock();

  // Ends the stall watch (before the threads it looks at go away).
  void StopWatching();

  // The dispatcher lock: every wait queue and wait block, and the clock's own state.
  DispatcherLock& lock() { return lock_; }
  bool is_virtual() const { return virtual_; }

  // Time since the machine started, in 100 ns.
  int64_t Now() const;

  // With the lock held: `thread` counts from now on, until it ends.
  void Register(KsimThread* thread);
  void Unregister(KsimThread* thread);

  // With the lock held (given in `held`): queues `thread` on `list` (none for a delay),
  // waiting for `object` (a `kind`, for reports), and parks it until its wait is ended
  // or `timeout` (100 ns; none: no limit) passes. Returns with the lock released,
  // answering the status the wait ended with (STATUS_TIMEOUT when the time passed).
  NTSTATUS Block(std::unique_lock<DispatcherLock> held, KsimThread* thread, KsimWaitBlock** list, const void* object,
                 const char* kind, std::optional<int64_t> timeout);
  // With the lock held: ends `thread`'s wait with `status` (nothing when it does not
  // wait) and lets it resume.
  void Wake(KsimThread* thread, NTSTATUS status);

  // Test controls, virtual clock only: the caller waits until `ticks` of virtual time
  // have passed and then until every other thread waits; or only the latter. Every
  // wait due by then has been ended.
  void AdvanceBy(KsimThread* caller, int64_t ticks);
  void RunUntilIdle(KsimThread* caller);

 private:
  void OnEveryThreadWaiting();        // with the lock held
  std::string DescribeThreads() const;  // with the lock held
  void Report(const std::string& text);   // a deadlock or a stall
  void WatchForStalls();

  const bool virtual_;
  const std::chrono::milliseconds stall_limit_;
  const std::chrono::steady_clock::time_point start_;
  Verifier& verifier_;

  DispatcherLock lock_;
  std::atomic<int64_t> now_{0};       // virtual time; written under lock_
  std::vector<KsimThread*> threads_;  // guarded by lock_: registered, in registration order
  size_t waiting_ = 0;                // guarded by lock_: registered threads that wait
  KsimWaitBlock* idle_waiters_ = nullptr;  // guarded by lock_
  uint64_t progress_ = 0;                  // guarded by lock_: every wait begun or ended

  std::condition_variable_any stop_;
  bool stopping_ = false;  // guarded by lock_
  std::thread watchdog_;
};

}  // namespace ksim
