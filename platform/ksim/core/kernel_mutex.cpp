#include "platform/ksim/core/kernel_mutex.h"

#include <algorithm>
#include <atomic>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/core/wait.h"

namespace ksim {

namespace {

KsimThread* Owner(const KMUTEX* mutex) { return static_cast<KsimThread*>(mutex->OwnerThread); }

void SetDepth(KMUTEX* mutex, LONG depth) {
  std::atomic_ref(mutex->Header.SignalState).store(1 - depth, std::memory_order_relaxed);
}

// With the dispatcher lock held: `thread` owns `mutex` from now on, once.
void Own(KMUTEX* mutex, KsimThread* thread) {
  mutex->OwnerThread = thread;
  SetDepth(mutex, 1);
  thread->mutexes.push_back(mutex);
}

// With the dispatcher lock held: the owner has let go entirely; the next waiter owns it.
void HandOn(VirtualClock& clock, KMUTEX* mutex, NTSTATUS status) {
  KsimThread* owner = Owner(mutex);
  owner->mutexes.erase(std::find(owner->mutexes.begin(), owner->mutexes.end(), mutex));
  mutex->OwnerThread = nullptr;
  SetDepth(mutex, 0);
  if (KsimWaitBlock* next = mutex->Header.WaitListHead) {
    Own(mutex, next->thread);
    clock.Wake(next->thread, status);
  }
}

}  // namespace

NTSTATUS WaitForMutex(KernelContext& kernel, KsimThread* thread, KMUTEX* mutex, std::optional<int64_t> timeout) {
  std::unique_lock held(kernel.clock.lock());
  if (!mutex->OwnerThread) {
    Own(mutex, thread);
    return STATUS_SUCCESS;
  }
  if (Owner(mutex) == thread) {
    SetDepth(mutex, 2 - mutex->Header.SignalState);
    return STATUS_SUCCESS;
  }
  if (timeout && *timeout == 0) return STATUS_TIMEOUT;
  // The releaser makes this thread the owner before it ends the wait.
  return kernel.clock.Block(std::move(held), thread, &mutex->Header.WaitListHead, mutex, "kernel mutex", timeout);
}

void AbandonMutexes(VirtualClock& clock, KsimThread* thread) {
  while (!thread->mutexes.empty()) HandOn(clock, thread->mutexes.back(), STATUS_ABANDONED);
}

}  // namespace ksim

void KeInitializeMutex(PKMUTEX mutex, ULONG level) {
  *mutex = KMUTEX{{ksim::kMutexObject, {}, 1, nullptr}, nullptr, level};
}

LONG KeReleaseMutex(PKMUTEX mutex, BOOLEAN) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  std::lock_guard guard(kernel.clock.lock());
  const LONG before = mutex->Header.SignalState;
  if (mutex->Header.Type != ksim::kMutexObject || ksim::Owner(mutex) != thread) {
    kernel.verifier.Record(ksim::ViolationKind::kLock, "KeReleaseMutex of a mutex the thread does not own");
    return before;
  }
  if (before < 0) {
    ksim::SetDepth(mutex, -before);  // one acquisition fewer: depth 1 - before - 1
  } else {
    ksim::HandOn(kernel.clock, mutex, STATUS_SUCCESS);
  }
  return before;
}
