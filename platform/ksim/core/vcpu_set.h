// The machine's virtual processors and the IRQL changes that take and give them up.
//
// A thread raising to DISPATCH_LEVEL takes a virtual processor that no other thread
// holds: its home processor when that is free (one compare-and-swap), else any free
// one, else it waits for one (legal: it is still below DISPATCH). Going below DISPATCH
// gives it back and hands it to a waiting thread. A holder never waits for another
// processor, so processors cannot deadlock. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ksim/core/ksim_thread.h"
#include "platform/ksim/irql.h"

namespace ksim {

class VirtualClock;
struct KernelContext;

class VcpuSet {
 public:
  VcpuSet(int count, VirtualClock& clock, bool chaos);

  int count() const { return count_; }

  // `thread` (the caller, below DISPATCH) takes a processor, waiting for one if need be.
  void Take(KsimThread* thread);
  // `thread` (the caller) gives its processor back.
  void Release(KsimThread* thread);

  // Called by a thread that gives processor `vcpu` up, before another can take it
  // (the checked windows close there).
  using LeaveHook = void (*)(void* context, int vcpu);
  void SetLeaveHook(LeaveHook hook, void* context);

 private:
  struct alignas(64) Vcpu {
    std::atomic<KsimThread*> owner{nullptr};
  };

  bool TryTake(KsimThread* thread, int vcpu);
  bool TryTakeAny(KsimThread* thread);
  void TakeSlow(KsimThread* thread);
  void WakeATaker();

  const int count_;
  const bool chaos_;
  VirtualClock& clock_;
  std::unique_ptr<Vcpu[]> vcpus_;
  // Threads in TakeSlow: a releaser that sees none skips the dispatcher lock.
  std::atomic<int> takers_{0};
  KsimWaitBlock* waiters_ = nullptr;  // guarded by the dispatcher lock
  LeaveHook leave_hook_ = nullptr;
  void* leave_context_ = nullptr;
};

// The IRQL changes of the calling thread `thread`; both answer the level before. A
// raise below the current level and a lower above it are recorded and change nothing.
KIRQL RaiseIrql(KernelContext& kernel, KsimThread* thread, KIRQL new_irql);
void LowerIrql(KernelContext& kernel, KsimThread* thread, KIRQL new_irql);

}  // namespace ksim
