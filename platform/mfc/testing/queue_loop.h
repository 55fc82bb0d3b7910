// A window thread's loop without a toolkit, for headless tests: a plain queue of
// tasks that the test's thread runs when it pumps.
//
// post() is thread-safe; pumping is for the thread that owns the loop's windows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/mfc/ui_loop.h"

namespace vqmfc::testing {

class QueueLoop : public UiLoop {
 public:
  void post(std::function<void()> task) override;
  // Runs the tasks queued until `done` holds, at most `timeout` in all; answers whether
  // it held.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs what is queued now (and what those tasks queue), without waiting.
  void pump();
  // Tasks posted so far, run or not.
  size_t posted_count();

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  size_t posted_count_ = 0;                   // guarded by mutex_
};

}  // namespace vqmfc::testing
