// The cross-process namespace: named objects that several processes of one user and
// one stand-in root share: named semaphores, mutexes, events and file mappings.
//
// Owned by the sync group. The objects live in a table in POSIX shared memory,
// "/vqwin.sync3.<uid>.<hash of the root's real path>", mode 0600; a table owned by
// another user or open to others is refused (ERROR_ACCESS_DENIED), so another user can
// neither spoof it nor reach into it (one who pre-creates the name only makes creates
// fail), and tests with their own roots never meet. The table's pages are touched only
// as its slots come into use.
//
// Two kinds of robust, process-shared pthread mutexes guard it: the table's lock for
// create, open, close and the repairs of dead holders, and each slot's own lock for
// the object's state. Waits, releases, sets, resets and pulses take only the slot's lock
// (so objects never contend with one another); a waiter that finds nothing to take
// watches the slot for up to 20 us, then sleeps on a futex word of the slot.
//
// A file mapping's bytes live in a shared-memory segment of its own, named from the
// table's name, the slot and the object's serial, mode 0600; a view counts as a
// reference, and the segment is unlinked with the object. A fresh table removes the
// segments an earlier table of its name left behind.
//
// Lifetime, as on Windows: a name opens the existing object (the initial count applies
// only at creation) and the object is gone once the last handle of every process is
// closed. Each process's open references are recorded per process, so a process that
// dies keeps nothing alive: its references are dropped whenever another process finds
// it dead (on open, create or close of that name). The table itself is removed when the
// last process that has it open closes it.
//
// One step beyond Windows: the table records which process holds which units of a
// semaphore. A unit taken by a process that dies before releasing it is given back as
// soon as a waiter finds the holder dead (a waiter that finds the count at 0 checks the
// holders at once, and again every 50 ms while it sleeps), even while other processes
// keep the semaphore open. So one killed writer cannot block every other process.
//
// A mutex is such an object of one unit that its owner thread (process and gettid())
// holds, with a recursion depth. As on Windows, when the owner ends without releasing
// it (its thread's exit calls abandon_mutex; a dead process is found by the next
// waiter as above), the next taker gets it with WAIT_ABANDONED, once.
//
// Caveats (read before relying on the table):
//   - A process is identified by its pid and its start time; a zombie counts as dead.
//     Processes in different pid namespaces must not share a root.
//   - Units are recorded per process, not per thread, and are given back only when the
//     whole process dies. A process that takes units it never means to release (a
//     consumer of a producer/consumer semaphore) gives them back when it dies too.
//   - A release subtracts from the releasing process's holdings (never below 0); a
//     process may release units it never took, as on Windows.
//   - A process killed inside the table's lock or a slot's lock leaves the next locker
//     to repair what that lock guards: dead processes' records are reclaimed and counts
//     are clamped to their range. A kill between the two writes of a wait or a release can leave one unit
//     too many (never one too few).
//   - glibc's process-shared condition variables are not robust (a waiter killed inside
//     pthread_cond_wait can block later signallers for ever), hence the futex word.
//   - Access rights, handle inheritance and a forked (not exec'd) child's copies of
//     the handles are not supported.
//   - A semaphore marked for hand-off (mark_hand_off) never gets a dead holder's units
//     back: its units pass from holder to waiter, so a refund would admit two.
//   - At most kSlots objects per table and kProcesses processes per object; beyond
//     that, create and open fail with ERROR_NOT_ENOUGH_MEMORY.
// Thread-safe. Waits block up to their time limit; other calls take the table lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

namespace vqwin {

struct SharedTable;

class SharedNamespace {
 public:
  static constexpr int kSlots = 8192;
  static constexpr int kProcesses = 64;

  enum class Kind : uint32_t { free = 0, semaphore = 1, mutex = 2, event = 3, mapping = 4 };

  // One object of the table, as this process refers to it.
  struct ObjectRef {
    int slot = -1;
    uint64_t serial = 0;  // tells a reused slot from the object it held before
  };

  // The table of the current stand-in root (KORDB_ROOT), opened once per process and
  // root while any object of it is open here. Null with the last error set.
  static std::shared_ptr<SharedNamespace> for_current_root();

  // Name of the current root's table (for tests and the in-process namespace's scope).
  static std::string table_name_for_current_root();

  ~SharedNamespace();
  SharedNamespace(const SharedNamespace&) = delete;
  SharedNamespace& operator=(const SharedNamespace&) = delete;

  const std::string& table_name() const { return name_; }

  // Opens the semaphore `name`, or creates it with `initial` of `maximum` units when no
  // object has that name (`existed` tells which). Either way this process then holds
  // one more reference to it. False with ERROR_INVALID_HANDLE (the name has another
  // kind) or ERROR_NOT_ENOUGH_MEMORY (table full).
  bool create_semaphore(std::u16string_view name, LONG initial, LONG maximum, ObjectRef& out, bool& existed);

  // As create_semaphore for a mutex; a new one is owned by the calling thread when
  // `initial_owner` (joining an existing one never takes it).
  bool create_mutex(std::u16string_view name, bool initial_owner, ObjectRef& out, bool& existed);

  // As create_semaphore for an event; joining an existing one keeps its kind of reset
  // and its state.
  bool create_event(std::u16string_view name, bool manual_reset, bool initial_state, ObjectRef& out, bool& existed);

  // As create_semaphore for a file mapping of `size` bytes (zeros), or the existing one
  // with its own size (`actual_size`). Answers a descriptor of the segment, which the
  // caller owns; -1 with the last error set.
  int create_mapping(std::u16string_view name, uint64_t size, ObjectRef& out, bool& existed, uint64_t& actual_size);
  // Opens the existing mapping `name`: a descriptor of its segment, or -1 as open().
  int open_mapping(std::u16string_view name, ObjectRef& out, uint64_t& size);

  // Opens the existing object `name` of `kind`; false with ERROR_FILE_NOT_FOUND or
  // ERROR_INVALID_HANDLE.
  bool open(std::u16string_view name, Kind kind, ObjectRef& out);

  // Drops one reference of this process; the object is gone after the last one of
  // every live process.
  void close(const ObjectRef& ref);

  // Marks a semaphore for hand-off (see above); marking twice is harmless.
  bool mark_hand_off(const ObjectRef& ref);

  // Takes one unit: WAIT_OBJECT_0 or WAIT_TIMEOUT; WAIT_FAILED with the last error set.
  DWORD wait_semaphore(const ObjectRef& ref, DWORD milliseconds);

  // Adds `count` units (count > 0); `previous` (may be null) gets the count before.
  // False with ERROR_TOO_MANY_POSTS when the maximum would be passed (nothing changes).
  bool release_semaphore(const ObjectRef& ref, LONG count, LONG* previous);

  // Takes the mutex for the calling thread, one more level when it owns it already:
  // WAIT_OBJECT_0, WAIT_ABANDONED (the previous owner ended owning it) or WAIT_TIMEOUT;
  // WAIT_FAILED with the last error set.
  DWORD wait_mutex(const ObjectRef& ref, DWORD milliseconds);
  // Gives back one level; false with ERROR_NOT_OWNER when the calling thread does not
  // own the mutex.
  bool release_mutex(const ObjectRef& ref);
  // The calling thread ends: when it owns the mutex, it is freed and abandoned.
  void abandon_mutex(const ObjectRef& ref);

  // Events, with Windows' semantics: a set of an auto-reset event lets exactly one wait
  // pass (now or the next to come), two sets without a wait are one; a pulse releases
  // the waiters of that moment (one for auto-reset) and is lost without any.
  DWORD wait_event(const ObjectRef& ref, DWORD milliseconds);
  bool set_event(const ObjectRef& ref);
  bool reset_event(const ObjectRef& ref);
  bool pulse_event(const ObjectRef& ref);
  // Threads of every process inside a wait on the event now.
  int event_waiters(const ObjectRef& ref);

  // How often this process took a table's lock (tests show that waits never do).
  static uint64_t table_locks_taken();

 private:
  SharedNamespace(std::string name, int fd, SharedTable* table);
  static std::shared_ptr<SharedNamespace> open_table(const std::string& name);

  const std::string name_;
  const int fd_;              // holds a shared flock while this process uses the table
  SharedTable* const table_;  // the mapping
};

}  // namespace vqwin
