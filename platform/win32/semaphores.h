// Semaphores: an unnamed semaphore stays in the process; a named one is the
// cross-process kind, shared by every process of the user and stand-in root that
// opens the name (shared_namespace.h tells how, and its caveats).
//
// Owned by the sync group; the handle table owns the objects. Windows semantics for
// names: a create of an existing name opens it (ERROR_ALREADY_EXISTS, the counts of
// the call are ignored), and the object is gone once its last handle in every process
// is closed. Beyond Windows, a named semaphore's unit held by a process that died is
// given back to the next waiter. Thread-safe; waits block up to their time limit.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/win32/kernel_object.h"
#include "platform/win32/waits.h"  // WaitForSingleObject, which these objects serve

constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;

// A new semaphore with `initial` of `maximum` units (0 <= initial <= maximum, maximum
// > 0, else ERROR_INVALID_PARAMETER), or the existing one of that name. The last error
// is 0 after a fresh create and ERROR_ALREADY_EXISTS after joining an existing one.
// NULL with ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_HANDLE (name of another kind),
// ERROR_ACCESS_DENIED (the shared table is not the user's own) or
// ERROR_NOT_ENOUGH_MEMORY.
VQWIN_API HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum, LPCWSTR name);
// A new handle to the named semaphore; NULL with ERROR_INVALID_PARAMETER (null name),
// ERROR_FILE_NOT_FOUND or ERROR_INVALID_HANDLE. Access rights are not checked.
VQWIN_API HANDLE OpenSemaphoreW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
// Adds `count` (> 0, else ERROR_INVALID_PARAMETER) units; `previous` (may be null)
// gets the count before. FALSE with ERROR_TOO_MANY_POSTS, the count unchanged, when
// the maximum would be passed.
VQWIN_API BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous);

// Marks a named semaphore whose units pass from holder to waiter (a slot lock handed on
// by its owner): the units of a process that dies holding them are never given back,
// since a refund after a holder merely exits would admit two. The creator marks it
// before it publishes the name; marking twice is harmless. FALSE with
// ERROR_INVALID_HANDLE for an unnamed semaphore or a handle of another kind.
VQWIN_API BOOL VqMarkHandOffSemaphore(HANDLE semaphore);

namespace vqwin {

// What both kinds offer; wait() takes one unit.
class Semaphore : public KernelObject {
 public:
  // count > 0. False with the last error set.
  virtual bool release(LONG count, LONG* previous) = 0;
  // False with the last error set (an unnamed semaphore has no holders to refund).
  virtual bool mark_hand_off() {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
};

class LocalSemaphore final : public Semaphore {
 public:
  LocalSemaphore(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}

  DWORD wait(DWORD milliseconds) override;
  bool release(LONG count, LONG* previous) override;

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  LONG count_;  // guarded by mutex_
  const LONG maximum_;
};

}  // namespace vqwin
