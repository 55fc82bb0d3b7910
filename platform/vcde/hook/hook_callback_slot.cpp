#include "platform/vcde/hook/hook_callback_slot.h"

namespace vcde::hook {

namespace {

// Calls of a callback that the current thread is inside of.
thread_local uint32_t t_depth = 0;

}  // namespace

bool HookCallbackSlot::set(HookCallback callback) {
  std::lock_guard lock(mutex_);
  bool replaced = callback_ != nullptr && callback_ != callback;
  callback_ = callback;
  return replaced;
}

bool HookCallbackSlot::clear(HookCallback callback) {
  std::unique_lock lock(mutex_);
  bool cleared = callback_ == callback;
  if (cleared) callback_ = nullptr;
  waitIdleLocked(lock);
  return cleared;
}

HookCallback HookCallbackSlot::current() const {
  std::lock_guard lock(mutex_);
  return callback_;
}

bool HookCallbackSlot::call(EngineRequestBlock& block, uint32_t* result) {
  HookCallback callback;
  {
    std::lock_guard lock(mutex_);
    if (!callback_) return false;
    callback = callback_;
    ++inFlight_;
  }
  ++t_depth;
  *result = callback(&block);
  --t_depth;
  std::lock_guard lock(mutex_);
  --inFlight_;
  // A waiter may be inside calls of its own, so any decrease can be the one it waits for.
  idle_.notify_all();
  return true;
}

void HookCallbackSlot::waitIdle() {
  std::unique_lock lock(mutex_);
  waitIdleLocked(lock);
}

void HookCallbackSlot::waitIdleLocked(std::unique_lock<std::mutex>& lock) {
  uint32_t own = t_depth;
  idle_.wait(lock, [&] { return inFlight_ <= own; });
}

}  // namespace vcde::hook
