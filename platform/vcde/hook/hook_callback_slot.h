// HookCallbackSlot: the engine's one registered hook callback and the calls of it in
// flight.
//
// A registration replaces an earlier callback (the caller logs that). Calls run with
// no lock held: the slot's mutex only guards the pointer and the count, so callbacks
// run on many threads at once and may block, or call back into the engine, as long as
// they like. clear and waitIdle block until the calls in flight have returned; calls
// that the waiting thread itself is inside of do not count, so a callback may
// unregister itself. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/vcde/hook_abi.h"

namespace vcde::hook {

class HookCallbackSlot {
 public:
  // Stores `callback`; true when it replaced another one.
  bool set(HookCallback callback);
  // Clears the slot when it holds `callback` (another one stays), then waits until no
  // call runs, so an earlier callback that was replaced is finished too. True when it
  // cleared.
  bool clear(HookCallback callback);
  // The registered callback, or null.
  HookCallback current() const;
  // Calls the registered callback on `block`; false (and nothing called) when there is
  // none.
  bool call(EngineRequestBlock& block, uint32_t* result);
  // Blocks until no call runs.
  void waitIdle();

 private:
  void waitIdleLocked(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  HookCallback callback_ = nullptr;  // guarded by mutex_
  uint32_t inFlight_ = 0;            // guarded by mutex_
};

}  // namespace vcde::hook
