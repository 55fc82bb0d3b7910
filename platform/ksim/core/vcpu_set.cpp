/*
 * Gives threads virtual processors as their IRQL crosses DISPATCH_LEVEL: RaiseIrql takes one on
 * the way up, LowerIrql releases it on the way down. Take tries the home processor, then spins
 * over all of them, then parks on the clock until a release wakes it. The owner pointers are
 * claimed without a lock, and takers_ tells a releaser whether it needs the dispatcher lock at
 * all.
 */
#include "platform/ksim/core/vcpu_set.h"

#include <string>

#include "platform/ksim/core/kernel_context.h"

namespace ksim {

namespace {
constexpr int kSpinsBeforeWaiting = 64;
}  // namespace

VcpuSet::VcpuSet(int count, VirtualClock& clock, bool chaos)
    : count_(count), chaos_(chaos), clock_(clock), vcpus_(new Vcpu[count]) {}

void VcpuSet::SetLeaveHook(LeaveHook hook, void* context) {
  leave_hook_ = hook;
  leave_context_ = context;
}

bool VcpuSet::TryTake(KsimThread* thread, int vcpu) {
  KsimThread* expected = nullptr;
  // Acquire order pairs with the store in Release, so the new owner sees what the last one wrote
  // while holding the processor.
  if (!vcpus_[vcpu].owner.compare_exchange_strong(expected, thread, std::memory_order_acquire,
                                                  std::memory_order_relaxed)) {
    return false;
  }
  thread->vcpu = vcpu;
  return true;
}

bool VcpuSet::TryTakeAny(KsimThread* thread) {
  // Starts after home and ends on it: with home 1 of 4 processors the order is 2, 3, 0, 1.
  for (int i = 1; i <= count_; ++i) {
    if (TryTake(thread, (thread->home + i) % count_)) return true;
  }
  return false;
}

void VcpuSet::Take(KsimThread* thread) {
  if (TryTake(thread, thread->home)) return;
  TakeSlow(thread);
}

void VcpuSet::TakeSlow(KsimThread* thread) {
  // A holder at DISPATCH_LEVEL only runs on to its lowering, so a short spin usually
  // finds a processor free without parking.
  for (int spin = 0; spin < kSpinsBeforeWaiting; ++spin) {
    if (TryTakeAny(thread)) return;
    __builtin_ia32_pause();
  }
  // Announce the wait before the last look, so that a releaser either sees this taker
  // (and wakes it under the lock) or frees its processor before the look.
  takers_.fetch_add(1, std::memory_order_seq_cst);
  std::unique_lock held(clock_.lock());
  while (!TryTakeAny(thread)) {
    // Woken when a processor is given back; another thread may have taken it first.
    clock_.Block(std::move(held), thread, &waiters_, this, "a virtual processor", std::nullopt);
    // The lock was moved into Block, so it is taken afresh before the next look.
    held = std::unique_lock(clock_.lock());
  }
  held.unlock();
  // Relaxed is enough: a releaser that still sees the old count merely takes the lock for nothing.
  takers_.fetch_sub(1, std::memory_order_relaxed);
}

void VcpuSet::Release(KsimThread* thread) {
  const int vcpu = thread->vcpu;
  // Runs while the owner is still set, so no other thread can take the processor during the hook.
  if (leave_hook_) leave_hook_(leave_context_, vcpu);
  thread->vcpu = -1;
  // Moves the thread's next first choice; a chaos() of 10 with 4 processors gives home 2.
  if (chaos_) thread->home = static_cast<int>(thread->chaos() % static_cast<uint64_t>(count_));
  // This store must not sink below the load after it. Otherwise the load could see no takers while
  // a taker still sees the processor owned and parks with nobody to wake it.
  vcpus_[vcpu].owner.store(nullptr, std::memory_order_seq_cst);
  if (takers_.load(std::memory_order_seq_cst) != 0) WakeATaker();
}

void VcpuSet::WakeATaker() {
  std::lock_guard guard(clock_.lock());
  // The list may be empty although takers_ was not zero: a taker may still be spinning or may have
  // found a processor meanwhile.
  if (waiters_) clock_.Wake(waiters_->thread, STATUS_SUCCESS);
}

KIRQL RaiseIrql(KernelContext& kernel, KsimThread* thread, KIRQL new_irql) {
  const KIRQL old_irql = thread->irql;
  if (new_irql < old_irql || new_irql > DISPATCH_LEVEL) {
    if (kernel.verifier.checks()) {
      kernel.verifier.Record(ViolationKind::kIrql, "KeRaiseIrql from " + std::to_string(old_irql) + " to " +
                                                       std::to_string(new_irql));
    }
    // The unchanged level goes back to the caller, so a later lower to it changes nothing.
    return old_irql;
  }
  // Taken before irql is written, because Take may wait and the thread must still be below
  // DISPATCH_LEVEL then.
  if (new_irql == DISPATCH_LEVEL && old_irql < DISPATCH_LEVEL) kernel.vcpus.Take(thread);
  thread->irql = new_irql;
  return old_irql;
}

void LowerIrql(KernelContext& kernel, KsimThread* thread, KIRQL new_irql) {
  if (new_irql > thread->irql) {
    if (kernel.verifier.checks()) {
      kernel.verifier.Record(ViolationKind::kIrql, "KeLowerIrql from " + std::to_string(thread->irql) + " to " +
                                                       std::to_string(new_irql));
    }
    return;
  }
  // Lowering from DISPATCH_LEVEL to itself, as a nested release does, keeps the processor.
  if (thread->irql == DISPATCH_LEVEL && new_irql < DISPATCH_LEVEL) kernel.vcpus.Release(thread);
  thread->irql = new_irql;
}

}  // namespace ksim

KIRQL KeGetCurrentIrql() { return ksim::CurrentThread()->irql; }

KIRQL KfRaiseIrql(KIRQL new_irql) { return ksim::RaiseIrql(ksim::Kernel(), ksim::CurrentThread(), new_irql); }

KIRQL KeRaiseIrqlToDpcLevel() { return KfRaiseIrql(DISPATCH_LEVEL); }

void KeLowerIrql(KIRQL new_irql) { ksim::LowerIrql(ksim::Kernel(), ksim::CurrentThread(), new_irql); }

ULONG KeGetCurrentProcessorNumber() {
  const ksim::KsimThread* thread = ksim::CurrentThread();
  // Below DISPATCH_LEVEL a thread owns no processor and vcpu is negative, so its home is reported
  // instead.
  return static_cast<ULONG>(thread->vcpu >= 0 ? thread->vcpu : thread->home);
}
