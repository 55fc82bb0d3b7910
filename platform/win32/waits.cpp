#include "platform/win32/waits.h"

#include <poll.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/threads.h"

namespace {

// The calling thread or process cannot end while it waits on itself.
bool names_the_caller(HANDLE handle) {
  return handle == vqwin::kCurrentThreadPseudoHandle || handle == vqwin::kCurrentProcessPseudoHandle;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return vqwin::api_barrier<DWORD>(WAIT_FAILED, [&]() -> DWORD {
    if (names_the_caller(handle)) {
      Sleep(milliseconds);
      return WAIT_TIMEOUT;
    }
    auto object = vqwin::HandleTable::instance().get<vqwin::KernelObject>(handle);
    if (!object) return WAIT_FAILED;  // ERROR_INVALID_HANDLE is set
    return object->wait(milliseconds);
  });
}

namespace {

// The objects of one WaitForMultipleObjectsEx, watched for as long as it waits.
class MultiWait {
 public:
  explicit MultiWait(int wake_fd) : watch_{wake_fd} {}
  ~MultiWait() {
    for (vqwin::PollableObject* object : pollable_) object->remove_watch(watch_);
  }
  MultiWait(const MultiWait&) = delete;
  MultiWait& operator=(const MultiWait&) = delete;

  // False with the last error set when a handle cannot be waited on here.
  bool add(HANDLE handle) {
    auto object = vqwin::HandleTable::instance().get<vqwin::KernelObject>(handle);
    if (!object) return false;
    auto* pollable = dynamic_cast<vqwin::PollableObject*>(object.get());
    if (!pollable) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    objects_.push_back(std::move(object));
    pollable_.push_back(pollable);
    pollable->add_watch(watch_);
    if (int fd = pollable->poll_fd(); fd >= 0) fds_.push_back({fd, POLLIN, 0});
    return true;
  }

  // The lowest index of an object that lets the wait pass now, or -1.
  int first_passing() {
    for (size_t i = 0; i < pollable_.size(); ++i) {
      if (pollable_[i]->try_pass(watch_)) return static_cast<int>(i);
    }
    return -1;
  }

  // Sleeps until an object's descriptor or the thread's wake descriptor is readable, at
  // most `milliseconds` (-1: no limit); drains the wake descriptor.
  void sleep(int milliseconds) {
    std::vector<pollfd> fds = fds_;
    fds.push_back({watch_.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), milliseconds) > 0 && (fds.back().revents & POLLIN)) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = read(watch_.fd, &count, sizeof count);
    }
  }

 private:
  vqwin::WaitWatch watch_;
  std::vector<std::shared_ptr<vqwin::KernelObject>> objects_;  // kept alive while waited on
  std::vector<vqwin::PollableObject*> pollable_;
  std::vector<pollfd> fds_;
};

}  // namespace

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                               BOOL alertable) {
  return vqwin::api_barrier<DWORD>(WAIT_FAILED, [&]() -> DWORD {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || wait_all || !handles) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    const vqwin::WaitDeadline deadline(milliseconds);
    MultiWait wait(vqwin::thread_wake_fd());
    for (DWORD i = 0; i < count; ++i) {
      if (!wait.add(handles[i])) return WAIT_FAILED;
    }
    for (;;) {
      if (int index = wait.first_passing(); index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
      if (alertable && vqwin::run_queued_calls()) return WAIT_IO_COMPLETION;
      if (deadline.expired()) return WAIT_TIMEOUT;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining(std::chrono::hours(1)));
      wait.sleep(deadline.infinite() ? -1 : static_cast<int>(left.count()) + 1);
    }
  });
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
  if (!alertable) return WaitForSingleObject(handle, milliseconds);
  return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, TRUE);
}
