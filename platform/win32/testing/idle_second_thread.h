// IdleSecondThread: a thread that waits, doing nothing, while it lives. Lock benchmarks
// keep one alive because glibc's mutex skips its atomic instructions while a process has
// only one thread, which no real caller of a lock is.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vqwin::testing {

class IdleSecondThread {
 public:
  // No thread at all unless `wanted`.
  explicit IdleSecondThread(bool wanted) {
    if (wanted) thread_ = std::thread([this] {
        std::unique_lock held(mutex_);
        done_cv_.wait(held, [this] { return done_; });
      });
  }
  ~IdleSecondThread() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard held(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }
  IdleSecondThread(const IdleSecondThread&) = delete;
  IdleSecondThread& operator=(const IdleSecondThread&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace vqwin::testing
