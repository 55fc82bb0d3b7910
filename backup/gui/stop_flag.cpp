/*
 * Keeps one boolean under a mutex: set() stores it and then wakes every waiter, and nothing here
 * clears it again.
 */
#include "backup/gui/stop_flag.h"

namespace vlbackupgui {

void StopFlag::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool StopFlag::is_set() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool StopFlag::wait_for(std::chrono::milliseconds span) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, span, [this] { return set_; });
}

}  // namespace vlbackupgui
