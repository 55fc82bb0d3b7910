// A test helper: one thread of its own that runs the calls given to it, in order, so
// that a test can say which thread takes or releases a lock.
//
// `post` queues a call and answers a future of its result; `run` also waits for it.
// The destructor lets queued calls finish and joins the thread, so a call that blocks
// for ever keeps the test from ending (CTest's time limit then fails it). Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace vq::core::testing {

class WorkerThread {
 public:
  WorkerThread() : thread_([this] { loop(); }) {}
  ~WorkerThread() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  template <class F>
  auto post(F call) -> std::future<decltype(call())> {
    using Result = decltype(call());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
    auto result = task->get_future();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      calls_.push_back([task] { (*task)(); });
    }
    ready_.notify_one();
    return result;
  }

  template <class F>
  auto run(F call) {
    return post(std::move(call)).get();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      ready_.wait(hold, [this] { return done_ || !calls_.empty(); });
      if (calls_.empty()) return;
      auto call = std::move(calls_.front());
      calls_.pop_front();
      hold.unlock();
      call();
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> calls_;  // guarded by mutex_
  bool done_ = false;                        // guarded by mutex_
  std::thread thread_;
};

// True when `result` is still pending after a short grace. A correct lock never makes
// this answer wrongly in the direction the tests check ("still blocked").
template <class T>
bool still_blocked(std::future<T>& result) {
  return result.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
}

// Waits for a call that must end; false when it has not ended after a generous limit.
template <class T>
bool finishes(std::future<T>& result) {
  return result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

}  // namespace vq::core::testing
