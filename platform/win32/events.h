// Events: manual-reset and auto-reset, unnamed or named.
//
// Owned by the sync group. The handle table owns the event. An unnamed event stays in
// the process; a named one is the cross-process kind, shared by every process of the
// user and stand-in root that opens the name (shared_namespace.h tells how, and its
// caveats), so its name clashes with a semaphore or mutex of the same name. "Global\"
// and "Local\" before a name name the one namespace (named_objects.h).
//
// Security attributes are ignored: every object is the user's own (mode 0600, owner
// checked), where Windows would let a null access list open it to every user. Only
// processes of the host's user reach it.
//
// SetEvent of an auto-reset event lets exactly one wait pass (a waiter now, or the next
// wait); two sets without a wait between them are one. PulseEvent releases the threads
// waiting at that moment (a manual-reset event: all of them; an auto-reset event: one)
// and leaves the event unsignalled; with nobody waiting the pulse is lost. Thread-safe;
// waits block up to their time limit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/win32/kernel_object.h"
#include "platform/win32/named_objects.h"
#include "platform/win32/waits.h"  // WaitForSingleObject, which these objects serve

constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// A new event, or the existing one of that name (its state unchanged, ERROR_ALREADY_EXISTS).
// The last error is 0 after a fresh create, so ERROR_ALREADY_EXISTS can be trusted.
// NULL with ERROR_FILENAME_EXCED_RANGE or ERROR_INVALID_HANDLE (name of another kind).
VQWIN_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
// A new handle to the named event; NULL with ERROR_INVALID_PARAMETER (null name),
// ERROR_FILE_NOT_FOUND or ERROR_INVALID_HANDLE. Access rights are not checked.
VQWIN_API HANDLE OpenEventW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
VQWIN_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, const char* name);
VQWIN_API HANDLE OpenEventA(DWORD desired_access, BOOL inherit_handle, const char* name);
VQWIN_API BOOL SetEvent(HANDLE event);
VQWIN_API BOOL ResetEvent(HANDLE event);
VQWIN_API BOOL PulseEvent(HANDLE event);

namespace vqwin {

// What both kinds offer; wait() passes when the event is signalled.
class Event : public KernelObject {
 public:
  virtual bool set() = 0;
  virtual bool reset() = 0;
  virtual bool pulse() = 0;
  // Threads waiting right now (tests use it to know a pulse will find them).
  virtual int waiters() = 0;
};

class LocalEvent final : public Event, public PollableObject {
 public:
  LocalEvent(bool manual_reset, bool initially_signalled);

  DWORD wait(DWORD milliseconds) override;
  bool set() override;
  bool reset() override;
  bool pulse() override;
  int waiters() override;

  bool try_pass(WaitWatch& watch) override;
  void add_watch(WaitWatch& watch) override;
  void remove_watch(WaitWatch& watch) override;

 private:
  void tell_watches();  // mutex_ held

  bool may_pass(uint64_t pulse_seen, uint64_t ticket) const;  // mutex_ held
  void pass();                                                // mutex_ held

  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;          // guarded by mutex_
  int waiters_ = 0;         // guarded by mutex_
  // Manual reset: a waiter passes once the pulse count moved since it arrived.
  uint64_t pulses_ = 0;     // guarded by mutex_
  // Auto reset: waiters draw tickets in arrival order; a pulse may be taken by one
  // waiter whose ticket is below the pulse's limit (it was waiting at that moment).
  uint64_t next_ticket_ = 0;  // guarded by mutex_
  uint64_t pulse_limit_ = 0;  // guarded by mutex_
  bool pulse_pending_ = false;  // guarded by mutex_
  // Waits on several objects that include this one; they count as waiters for a pulse,
  // and a pulse that picked one lets it pass (`pulsed`).
  struct Watch {
    WaitWatch* watch;
    bool pulsed;
  };
  std::vector<Watch> watches_;  // guarded by mutex_
};

}  // namespace vqwin
