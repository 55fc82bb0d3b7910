// The flag that ends the dialog program's poll: set once when the dialog has ended;
// a wait on it returns as soon as it is set, so the poll thread leaves its sleep at
// once rather than after its interval.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vlbackupgui {

class StopFlag {
 public:
  void set();
  bool is_set() const;
  // Waits until the flag is set, at most `span`; answers whether it is set.
  bool wait_for(std::chrono::milliseconds span) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;  // guarded by mutex_
};

}  // namespace vlbackupgui
