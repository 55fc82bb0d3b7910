/*
 * Tasks pass from posting threads to the pumping thread through one deque guarded by mutex_. pump
 * takes them from the front one at a time, and pump_until alternates pumping with testing the
 * caller's condition.
 */
#include "platform/mfc/testing/queue_loop.h"

#include <utility>

namespace vqmfc::testing {

void QueueLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ++posted_count_;
  }
  posted_.notify_all();
}

size_t QueueLoop::posted_count() {
  std::lock_guard lock(mutex_);
  return posted_count_;
}

void QueueLoop::pump() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with mutex_ released, so that the task may itself post.
    task();
  }
}

bool QueueLoop::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    // Checked after the condition, so even a zero timeout pumps and tests once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The condition may change on another thread without a post: look again soon.
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, std::chrono::milliseconds(1), [&] { return !tasks_.empty(); });
  }
}

}  // namespace vqmfc::testing
