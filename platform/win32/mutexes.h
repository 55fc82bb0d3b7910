// Mutexes: owned by one thread at a time, recursively (each wait that returns
// WAIT_OBJECT_0 or WAIT_ABANDONED takes one more level, each ReleaseMutex gives one
// back). An unnamed mutex stays in the process; a named one is the cross-process kind,
// shared by every process of the user and stand-in root that names it
// (shared_namespace.h tells how, and its caveats), as the dialog program's
// single-instance mutex needs.
//
// Owned by the sync group. A mutex whose owner thread (or process) ends without
// releasing it is abandoned: the next wait takes it and answers WAIT_ABANDONED once.
// A named mutex is gone once its last handle in every process is closed (a dead
// process's handles count as closed). Thread-safe; waits block up to their time limit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/kernel_object.h"
#include "platform/win32/named_objects.h"
#include "platform/win32/waits.h"  // WaitForSingleObject, which these objects serve

constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// A new mutex (owned by the caller when `initial_owner`), or the existing one of that
// name: the last error is 0 after a fresh create and ERROR_ALREADY_EXISTS after joining
// an existing one, whose owner stays as it is. NULL with ERROR_FILENAME_EXCED_RANGE,
// ERROR_INVALID_HANDLE (a name of another kind), ERROR_ACCESS_DENIED (the shared table
// is not the user's own) or ERROR_NOT_ENOUGH_MEMORY.
VQWIN_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
// As CreateMutexW with an 8-bit (UTF-8) name.
VQWIN_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, const char* name);
// Gives back one level of ownership; FALSE with ERROR_NOT_OWNER when the caller does not
// own the mutex.
VQWIN_API BOOL ReleaseMutex(HANDLE mutex);

namespace vqwin {

// What both kinds offer. A wait that takes the mutex records it with the calling
// thread, whose end abandons what it still owns.
class Mutex : public KernelObject, public std::enable_shared_from_this<Mutex> {
 public:
  DWORD wait(DWORD milliseconds) final;
  // False with the last error set (ERROR_NOT_OWNER).
  virtual bool release() = 0;
  // Called on a thread that ends: frees and abandons the mutex if that thread owns it.
  virtual void abandon_by_this_thread() = 0;

 protected:
  virtual DWORD take(DWORD milliseconds) = 0;
};

class LocalMutex final : public Mutex {
 public:
  bool release() override;
  void abandon_by_this_thread() override;

 private:
  DWORD take(DWORD milliseconds) override;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id owner_;  // guarded by mutex_; default: none
  uint32_t levels_ = 0;    // guarded by mutex_
  bool abandoned_ = false; // guarded by mutex_
};

}  // namespace vqwin
