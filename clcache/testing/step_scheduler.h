// A deterministic scheduler for thread tests: each thread passes named points, the
// test waits until a point has been passed a number of times and opens the holds that
// threads wait at. No sleeps: every wait is on the scheduler's condition. Thread-safe.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

class StepScheduler {
 public:
  // Names the calling thread for the points it passes through `reachNamed`.
  static void nameThread(const std::string& name) { threadName() = name; }
  static const std::string& name() { return threadName(); }

  void reach(const std::string& point) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_[point];
    }
    changed_.notify_all();
  }
  void reachNamed(const std::string& suffix) { reach(threadName() + ":" + suffix); }

  void awaitCount(const std::string& point, int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return counts_[point] >= count; });
  }
  int count(const std::string& point) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[point];
  }

  void open(const std::string& hold) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      opened_.insert(hold);
    }
    changed_.notify_all();
  }
  void hold(const std::string& hold) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return opened_.count(hold) != 0; });
  }

 private:
  static std::string& threadName() {
    static thread_local std::string name;
    return name;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> counts_;
  std::set<std::string> opened_;
};
