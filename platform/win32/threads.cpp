#include "platform/win32/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/waits.h"

namespace vqwin {

namespace {

// A forked child runs on the forking thread, whose cached id is its parent's.
void forget_thread_id_in_child() { cached_thread_id = 0; }

[[maybe_unused]] const int at_fork_registered = pthread_atfork(nullptr, nullptr, forget_thread_id_in_child);

// What a thread handle observes. The thread itself holds a reference until its entry
// has returned, so the object outlives every handle that is closed early.
class Thread final : public KernelObject {
 public:
  DWORD wait(DWORD milliseconds) override {
    std::unique_lock lock(mutex_);
    return wait_for_condition(ended_cv_, lock, milliseconds, [&] { return ended_; }) ? WAIT_OBJECT_0
                                                                                     : WAIT_TIMEOUT;
  }

  DWORD exit_code() {
    std::lock_guard lock(mutex_);
    return ended_ ? exit_code_ : STILL_ACTIVE;
  }

  void end(DWORD code) {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    ended_ = true;
    ended_cv_.notify_all();
  }

  // Set by the new thread as it starts; CreateThread waits for it.
  std::atomic<DWORD> id{0};

 private:
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;    // guarded by mutex_
  DWORD exit_code_ = 0;   // guarded by mutex_
};

struct StartRecord {
  std::shared_ptr<Thread> thread;
  LPTHREAD_START_ROUTINE entry;
  LPVOID parameter;
};

void* thread_main(void* argument) {
  std::unique_ptr<StartRecord> start(static_cast<StartRecord*>(argument));
  std::shared_ptr<Thread> thread = start->thread;
  thread->id.store(current_thread_id());
  thread->id.notify_all();

  DWORD code = kThreadExceptionExitCode;
  struct EndOnExit {
    Thread* thread;
    const DWORD* code;
    ~EndOnExit() { thread->end(*code); }
  } end_on_exit{thread.get(), &code};
  try {
    code = start->entry(start->parameter);
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind to the end
  } catch (...) {
    code = kThreadExceptionExitCode;
  }
  return nullptr;
}

size_t default_stack_size() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

}  // namespace

__thread DWORD cached_thread_id = 0;

DWORD load_thread_id() {
  DWORD id = static_cast<DWORD>(gettid());
  cached_thread_id = id;
  return id;
}

}  // namespace vqwin

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&]() -> HANDLE {
    if (!start) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (creation_flags & CREATE_SUSPENDED) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    auto thread = std::make_shared<vqwin::Thread>();
    auto record = std::make_unique<vqwin::StartRecord>(vqwin::StartRecord{thread, start, parameter});
    HANDLE handle = vqwin::HandleTable::instance().insert(thread);
    if (!handle) return nullptr;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size > vqwin::default_stack_size()) {
      size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      pthread_attr_setstacksize(&attr, (stack_size + page - 1) / page * page);
    }
    pthread_t native;
    int rc = pthread_create(&native, &attr, vqwin::thread_main, record.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      vqwin::HandleTable::instance().close(handle);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    record.release();  // the new thread owns it now
    thread->id.wait(0);
    if (thread_id) *thread_id = thread->id.load();
    return handle;
  });
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  return vqwin::api_barrier<BOOL>(FALSE, [&]() -> BOOL {
    if (!exit_code) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (thread == vqwin::kCurrentThreadPseudoHandle) {
      *exit_code = STILL_ACTIVE;
      return TRUE;
    }
    auto object = vqwin::HandleTable::instance().get<vqwin::Thread>(thread);
    if (!object) return FALSE;
    *exit_code = object->exit_code();
    return TRUE;
  });
}

DWORD GetCurrentThreadId() { return vqwin::current_thread_id(); }

HANDLE GetCurrentThread() { return vqwin::kCurrentThreadPseudoHandle; }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
