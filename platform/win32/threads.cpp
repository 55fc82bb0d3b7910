/*
 * Implements the thread calls on detached pthreads. CreateThread enters a shared Thread object in
 * the handle table, starts thread_main and waits until the new thread has published its id;
 * thread_main then runs the entry and records the exit code, which wakes the waiters on the
 * object. Each Thread carries a CallQueue: QueueUserAPC pushes to it from any thread, and SleepEx
 * polls its eventfd and runs the calls on the owning thread. A thread started by other means gets
 * its object the first time one is needed.
 */
#include "platform/win32/threads.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cxxabi.h>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/waits.h"

namespace vqwin {

namespace {

// A forked child runs on the forking thread, whose cached id is its parent's.
void forget_thread_id_in_child() { cached_thread_id = 0; }

// The constant exists for its initialiser, which registers the handler during static
// initialisation. With the cache back at 0, the child's next current_thread_id() asks the kernel
// again.
[[maybe_unused]] const int at_fork_registered = pthread_atfork(nullptr, nullptr, forget_thread_id_in_child);

// The calls queued to one thread, and the eventfd that tells it of them.
class CallQueue {
 public:
  // Non-blocking, so that reading an eventfd whose counter is 0 fails at once instead of hanging.
  // If eventfd() fails, fd_ stays negative and push() refuses calls.
  CallQueue() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~CallQueue() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  int fd() const { return fd_; }

  bool push(PAPCFUNC call, ULONG_PTR parameter) {
    if (fd_ < 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      calls_.emplace_back(call, parameter);
    }
    uint64_t one = 1;
    // Written after the call is in the queue, so a woken thread finds it there. Writes add up:
    // three pushes leave the counter at 3, one read clears it, and run() drains all three. A write
    // can be refused when the counter is full, but then the descriptor is readable anyway.
    [[maybe_unused]] ssize_t written = write(fd_, &one, sizeof one);
    return true;
  }

  // Runs the queued calls (also those queued meanwhile); true when one ran.
  bool run() {
    bool ran = false;
    for (;;) {
      std::pair<PAPCFUNC, ULONG_PTR> call;
      {
        std::lock_guard lock(mutex_);
        if (calls_.empty()) return ran;
        call = calls_.front();
        calls_.pop_front();
      }
      // Runs with mutex_ released, because the call may itself queue another one to this thread
      // and the mutex is not recursive. It has already been popped, so a call that throws is not
      // run twice.
      call.first(call.second);
      ran = true;
    }
  }

 private:
  const int fd_;
  std::mutex mutex_;
  std::deque<std::pair<PAPCFUNC, ULONG_PTR>> calls_;  // guarded by mutex_
};

// What a thread handle observes. The thread itself holds a reference until its entry
// has returned, so the object outlives every handle that is closed early.
class Thread final : public KernelObject {
 public:
  explicit Thread(std::shared_ptr<CallQueue> calls) : calls(std::move(calls)) {}

  DWORD wait(DWORD milliseconds) override {
    std::unique_lock lock(mutex_);
    // ended_ is not cleared once set, so later waits succeed too, for any number of waiters.
    return wait_for_condition(ended_cv_, lock, milliseconds, [&] { return ended_; }) ? WAIT_OBJECT_0
                                                                                     : WAIT_TIMEOUT;
  }

  DWORD exit_code() {
    std::lock_guard lock(mutex_);
    return ended_ ? exit_code_ : STILL_ACTIVE;
  }

  void end(DWORD code) {
    std::lock_guard lock(mutex_);
    // Code and flag change under one lock: whoever sees ended_ also sees the final code.
    exit_code_ = code;
    ended_ = true;
    ended_cv_.notify_all();
  }

  // Set by the new thread as it starts; CreateThread waits for it.
  std::atomic<DWORD> id{0};
  // The pointer is fixed at construction, so it can be read without mutex_.
  const std::shared_ptr<CallQueue> calls;
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};

 private:
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;    // guarded by mutex_
  DWORD exit_code_ = 0;   // guarded by mutex_
};

// pthread_create passes a single pointer, so the arguments travel in this heap object.
// CreateThread owns it until the thread has been created, thread_main from then on.
struct StartRecord {
  std::shared_ptr<Thread> thread;
  LPTHREAD_START_ROUTINE entry;
  LPVOID parameter;
};

// The calling thread's object: the one CreateThread made, or one made on first use for
// a thread the stand-in did not start (the main thread's, for one).
thread_local std::weak_ptr<Thread> this_thread;
thread_local std::shared_ptr<Thread> adopted_thread;  // keeps an adopted thread's object

std::shared_ptr<Thread> current_thread_object() {
  // For a thread from CreateThread this succeeds while thread_main holds its reference. Otherwise
  // the object made below is kept by adopted_thread, and later calls on this thread find the same
  // one.
  if (auto thread = this_thread.lock()) return thread;
  adopted_thread = std::make_shared<Thread>(std::make_shared<CallQueue>());
  adopted_thread->id.store(current_thread_id());
  this_thread = adopted_thread;
  return adopted_thread;
}

// The thread behind a handle (the pseudo-handle: the calling thread's); null with
// ERROR_INVALID_HANDLE.
std::shared_ptr<Thread> thread_of(HANDLE handle) {
  // Resolved before the table lookup, since the pseudo-handle means a different thread for each
  // caller.
  if (handle == kCurrentThreadPseudoHandle) return current_thread_object();
  return HandleTable::instance().get<Thread>(handle);
}

void* thread_main(void* argument) {
  std::unique_ptr<StartRecord> start(static_cast<StartRecord*>(argument));
  std::shared_ptr<Thread> thread = start->thread;
  // Set before the entry runs; otherwise the entry's first use of its own thread would adopt a
  // second object, unrelated to the handle.
  this_thread = thread;
  thread->id.store(current_thread_id());
  thread->id.notify_all();

  // Preset, because a forced unwind leaves by the rethrow without assigning a code. The guard
  // reads the variable through a pointer when it is destroyed, so it reports whatever value is
  // final, and it goes before `thread` does.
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
  // A freshly initialised attribute object carries the default size. If that fails the result is
  // 0, and CreateThread then sets any nonzero size explicitly.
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
  // The slow path of current_thread_id(): one system call, after which the cached value answers.
  DWORD id = static_cast<DWORD>(gettid());
  cached_thread_id = id;
  return id;
}

// The queue keeps ownership of the descriptor, so callers must not close it. It is negative if the
// eventfd could not be made; poll() ignores such an entry.
int thread_wake_fd() { return current_thread_object()->calls->fd(); }

bool run_queued_calls() { return current_thread_object()->calls->run(); }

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
    auto thread = std::make_shared<vqwin::Thread>(std::make_shared<vqwin::CallQueue>());
    auto record = std::make_unique<vqwin::StartRecord>(vqwin::StartRecord{thread, start, parameter});
    // Done before the thread starts, because a running thread could not be taken back if the table
    // refused the handle.
    HANDLE handle = vqwin::HandleTable::instance().insert(thread);
    if (!handle) return nullptr;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size > vqwin::default_stack_size()) {
      size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      // Rounds up to whole pages: with 4096-byte pages, 10,000,000 bytes become 2442 pages, or
      // 10,002,432 bytes.
      pthread_attr_setstacksize(&attr, (stack_size + page - 1) / page * page);
    }
    pthread_t native;
    // The record is lent, not released, so that it is still freed here when creation fails. After
    // success the new thread may already have deleted it, so it must not be read again.
    int rc = pthread_create(&native, &attr, vqwin::thread_main, record.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      vqwin::HandleTable::instance().close(handle);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    record.release();  // the new thread owns it now
    // Blocks until thread_main stores its id; 0 can mean "not started" because no thread has that
    // id. The entry may already have finished when this returns.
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
    // The caller is running, so the answer is known without looking up or adopting an object.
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
    // INFINITE is 4294967295, which taken as milliseconds would end after about 49.7 days; hence
    // the endless loop.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD QueueUserAPC(PAPCFUNC call, HANDLE thread, ULONG_PTR parameter) {
  return vqwin::api_barrier<DWORD>(0, [&]() -> DWORD {
    if (!call) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // This reference keeps the queue and its eventfd alive during the push, even if the thread
    // ends and its handles are closed meanwhile.
    auto object = vqwin::thread_of(thread);
    if (!object) return 0;
    return object->calls->push(call, parameter) ? 1 : 0;
  });
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
  return vqwin::api_barrier<DWORD>(0, [&]() -> DWORD {
    if (!alertable) {
      Sleep(milliseconds);
      return 0;
    }
    const vqwin::WaitDeadline deadline(milliseconds);
    const int fd = vqwin::thread_wake_fd();
    for (;;) {
      // Checked before the deadline, so SleepEx(0, TRUE) still runs what is already queued.
      if (vqwin::run_queued_calls()) return WAIT_IO_COMPLETION;
      if (deadline.expired()) return 0;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining(std::chrono::hours(1)));
      pollfd wake{fd, POLLIN, 0};
      // The cast drops fractions: with 0.4 ms left it gives 0, and poll() would spin until the
      // deadline; the extra 1 makes it sleep. A time-out or an interrupted poll() simply goes
      // round the loop.
      if (poll(&wake, 1, static_cast<int>(left.count()) + (deadline.infinite() ? 0 : 1)) > 0) {
        uint64_t count;
        // Clears the counter, or every later poll() would return at once. Clearing comes before
        // the next run_queued_calls(), so a call pushed in between is either run there or leaves
        // the descriptor readable. A leftover wake with an empty queue costs one extra round.
        [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count);
      }
    }
  });
}

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target, DWORD, BOOL,
                     DWORD options) {
  return vqwin::api_barrier<BOOL>(FALSE, [&]() -> BOOL {
    if (source_process != vqwin::kCurrentProcessPseudoHandle || target_process != vqwin::kCurrentProcessPseudoHandle ||
        source == vqwin::kCurrentProcessPseudoHandle) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    if (!target) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The pseudo-handle is turned into the caller's object here, so the new handle still names
    // this thread when another one uses it.
    std::shared_ptr<vqwin::KernelObject> object =
        source == vqwin::kCurrentThreadPseudoHandle ? vqwin::current_thread_object()
                                                    : vqwin::HandleTable::instance().get<vqwin::KernelObject>(source);
    if (!object) return FALSE;
    HANDLE handle = vqwin::HandleTable::instance().insert(std::move(object));
    if (!handle) return FALSE;
    // The source is closed after the insertion has succeeded, so a failure leaves it open. The
    // pseudo-handle has no table entry to close.
    if ((options & DUPLICATE_CLOSE_SOURCE) && source != vqwin::kCurrentThreadPseudoHandle) {
      vqwin::HandleTable::instance().close(source);
    }
    *target = handle;
    return TRUE;
  });
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  return vqwin::api_barrier<BOOL>(FALSE, [&]() -> BOOL {
    auto object = vqwin::thread_of(thread);
    if (!object) return FALSE;
    // Zero is the static priority Linux requires for both SCHED_IDLE and SCHED_OTHER.
    sched_param param{};
    const pid_t tid = static_cast<pid_t>(object->id.load());
    if (priority == THREAD_PRIORITY_IDLE) {
      if (sched_setscheduler(tid, SCHED_IDLE, &param) != 0) {
        // ESRCH means that no thread has this id any more. Returning here keeps the recorded
        // priority as it was.
        SetLastError(errno == ESRCH ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
        return FALSE;
      }
    } else if (object->priority.load() == THREAD_PRIORITY_IDLE) {
      sched_setscheduler(tid, SCHED_OTHER, &param);  // the system may keep it idle: then it stays so
    }
    // From normal to highest this store is all that happens; from idle to highest the policy
    // change was tried first.
    object->priority.store(priority);
    return TRUE;
  });
}

int GetThreadPriority(HANDLE thread) {
  return vqwin::api_barrier<int>(THREAD_PRIORITY_ERROR_RETURN, [&]() -> int {
    auto object = vqwin::thread_of(thread);
    // Answers from the record, not from the scheduler, so it can differ from the policy the thread
    // really runs under.
    return object ? object->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
  });
}
