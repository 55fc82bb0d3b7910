// An open file for gate tests: a mutex that the request holds, left and entered again
// by every wait; each wait passes the point "<thread>:waits" of an optional scheduler.
#pragma once

#include <mutex>

#include "clcache/files/gate/client_waits.h"
#include "clcache/testing/step_scheduler.h"

class TestGateFile : public VcdeGateFile {
 public:
  explicit TestGateFile(StepScheduler* scheduler = nullptr) : scheduler_(scheduler) {}
  void leave() override {
    mutex_.unlock();
    if (scheduler_ != nullptr) scheduler_->reachNamed("waits");
  }
  void enter() override { mutex_.lock(); }
  bool serverRouted() const override { return serverRouted_; }
  bool fileLocked() const override { return fileLocked_; }

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

  bool serverRouted_ = false;
  bool fileLocked_ = false;

 private:
  StepScheduler* scheduler_;
  std::mutex mutex_;
};
