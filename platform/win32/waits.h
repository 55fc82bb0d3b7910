// Waiting on stand-in handles: WaitForSingleObject, and the time-limit helpers the sync
// group's objects share.
//
// Owned by the sync group. WaitForSingleObject dispatches to KernelObject::wait of the
// object behind the handle (events, semaphores and threads here; processes implement
// their own). The pseudo-handles of the current thread and process are never
// signalled while the caller runs: a wait on them times out (or blocks for ever with
// INFINITE), as on Windows. Thread-safe; a wait blocks up to its time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/win32/win_types.h"

// WAIT_OBJECT_0 once the object is signalled, WAIT_TIMEOUT when `milliseconds` passed
// first (INFINITE: no limit), WAIT_ABANDONED for an abandoned object; WAIT_FAILED with
// ERROR_INVALID_HANDLE for a handle that is not open or cannot be waited for.
// Access rights such as SYNCHRONIZE (win_types.h) are not checked.
VQWIN_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD WAIT_IO_COMPLETION = 0x000000C0;

// Waits until one of `count` (1..64) handles is signalled: WAIT_OBJECT_0 + the lowest
// index of those that are, WAIT_TIMEOUT, or (when `alertable`) WAIT_IO_COMPLETION once
// the calls queued to the thread (QueueUserAPC) have run; objects signalled at once are
// answered before queued calls run. Only process handles and unnamed events can be
// waited on side by side (a named event sleeps on a futex word of another process's
// table, which cannot be polled beside a process); WAIT_FAILED with
// ERROR_INVALID_PARAMETER for any other handle, wait-all, or a count out of range, and
// with ERROR_INVALID_HANDLE for a handle that is not open.
VQWIN_API DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                                         BOOL alertable);
// WaitForSingleObject, or (alertable) WaitForMultipleObjectsEx of the one handle.
VQWIN_API DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);

namespace vqwin {

// A wait on several objects, as one of its objects sees it: `fd` (an eventfd of the
// waiting thread) is written when the object may let the wait pass.
struct WaitWatch {
  int fd;
};

// An object that WaitForMultipleObjectsEx can wait on beside others.
class PollableObject {
 public:
  // Lets the wait pass when the object is signalled now (taking it, for kinds that are
  // taken); never blocks.
  virtual bool try_pass(WaitWatch& watch) = 0;
  // A descriptor readable once the object may pass, or -1 when it writes watch.fd
  // instead between add_watch and remove_watch.
  virtual int poll_fd() { return -1; }
  virtual void add_watch(WaitWatch&) {}
  virtual void remove_watch(WaitWatch&) {}

 protected:
  ~PollableObject() = default;
};

// A wait's time limit, taken from a Windows time-out in milliseconds.
class WaitDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WaitDeadline(DWORD milliseconds)
      : infinite_(milliseconds == INFINITE), at_(Clock::now() + std::chrono::milliseconds(milliseconds)) {}

  bool infinite() const { return infinite_; }
  Clock::time_point at() const { return at_; }
  bool expired() const { return !infinite_ && Clock::now() >= at_; }
  // Time left, at most `cap` (also for an infinite wait).
  std::chrono::nanoseconds remaining(std::chrono::nanoseconds cap) const {
    if (infinite_) return cap;
    auto left = at_ - Clock::now();
    if (left < Clock::duration::zero()) return std::chrono::nanoseconds::zero();
    return left < cap ? std::chrono::duration_cast<std::chrono::nanoseconds>(left) : cap;
  }

 private:
  bool infinite_;
  Clock::time_point at_;
};

// Waits on `cv` until `ready()` holds or the time-out passes; returns ready().
template <class Ready>
bool wait_for_condition(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
                        Ready ready) {
  if (milliseconds == INFINITE) {
    cv.wait(lock, ready);
    return true;
  }
  if (milliseconds == 0) return ready();
  return cv.wait_until(lock, WaitDeadline(milliseconds).at(), ready);
}

}  // namespace vqwin
