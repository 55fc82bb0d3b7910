// Mutexes: owned by one thread at a time, recursively (each wait that returns
// WAIT_OBJECT_0 or WAIT_ABANDONED takes one more level, each ReleaseMutex gives one
// back), unnamed or named within the process.
//
// Owned by the sync group. A mutex whose owner thread ends without releasing it is
// abandoned: the next wait takes it and answers WAIT_ABANDONED once. Named mutexes do
// not cross processes (nothing in the system shares one). Thread-safe; waits block up
// to their time limit.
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
// name (ERROR_ALREADY_EXISTS; its owner unchanged, as on Windows). NULL with
// ERROR_FILENAME_EXCED_RANGE or ERROR_INVALID_HANDLE (a name of another kind).
VQWIN_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
// As CreateMutexW with an 8-bit (UTF-8) name.
VQWIN_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, const char* name);
// Gives back one level of ownership; FALSE with ERROR_NOT_OWNER when the caller does not
// own the mutex.
VQWIN_API BOOL ReleaseMutex(HANDLE mutex);

namespace vqwin {

class Mutex final : public KernelObject, public NamedObject, public std::enable_shared_from_this<Mutex> {
 public:
  DWORD wait(DWORD milliseconds) override;
  bool release();
  // The owner thread has ended (called from its exit).
  void abandon(std::thread::id owner);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id owner_;  // guarded by mutex_; default: none
  uint32_t levels_ = 0;    // guarded by mutex_
  bool abandoned_ = false; // guarded by mutex_
};

}  // namespace vqwin
