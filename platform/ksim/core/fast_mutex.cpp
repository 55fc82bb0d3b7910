/*
 * Implements a non-recursive mutex that raises its holder to APC_LEVEL. An uncontended acquire and
 * release need only the atomics and the IRQL; the event comes in when the count shows contention.
 * The holder stores itself and its previous IRQL in the mutex, and release reads both back.
 */
#include <atomic>

#include "platform/ksim/core/event.h"
#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/executive.h"

namespace {

// The count is the hand-off: 1 free; a taker that brings it below 0 waits on the event,
// which the releaser sets when it finds a waiter counted.
std::atomic_ref<LONG> Count(PFAST_MUTEX mutex) { return std::atomic_ref<LONG>(mutex->Count); }
std::atomic_ref<PVOID> Owner(PFAST_MUTEX mutex) { return std::atomic_ref<PVOID>(mutex->Owner); }

}  // namespace

void ExInitializeFastMutex(PFAST_MUTEX mutex) {
  mutex->Count = 1;
  mutex->Owner = nullptr;
  mutex->Contention = 0;
  KeInitializeEvent(&mutex->Event, SynchronizationEvent, FALSE);
  mutex->OldIrql = PASSIVE_LEVEL;
}

void ExAcquireFastMutex(PFAST_MUTEX mutex) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  if (Owner(mutex).load(std::memory_order_relaxed) == thread) {
    kernel.verifier.Record(ksim::ViolationKind::kLock, "ExAcquireFastMutex by its owner: fast mutexes are not recursive");
    return;
  }
  if (thread->irql > APC_LEVEL && kernel.verifier.checks()) {
    kernel.verifier.Record(ksim::ViolationKind::kIrql, "ExAcquireFastMutex at DISPATCH_LEVEL");
  }
  const KIRQL old_irql = thread->irql < APC_LEVEL ? ksim::RaiseIrql(kernel, thread, APC_LEVEL) : thread->irql;
  // With one holder the count is 0; a second taker reads 0, leaves -1 and waits. The holder's
  // release reads -1, leaves 0 and sets the event, so the woken thread owns the mutex without
  // touching the count again.
  if (Count(mutex).fetch_sub(1, std::memory_order_acquire) != 1) {
    std::atomic_ref(mutex->Contention).fetch_add(1, std::memory_order_relaxed);
    ksim::WaitForEvent(kernel, thread, &mutex->Event, std::nullopt, "fast mutex");
  }
  Owner(mutex).store(thread, std::memory_order_relaxed);
  mutex->OldIrql = old_irql;
}

void ExReleaseFastMutex(PFAST_MUTEX mutex) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  if (Owner(mutex).load(std::memory_order_relaxed) != thread) {
    kernel.verifier.Record(ksim::ViolationKind::kLock, "ExReleaseFastMutex by a thread that does not own it");
    return;
  }
  // Owner and OldIrql belong to the holder, so both are dealt with before the count goes up; after
  // that the next holder may already be writing them.
  const auto old_irql = static_cast<KIRQL>(mutex->OldIrql);
  Owner(mutex).store(nullptr, std::memory_order_relaxed);
  if (Count(mutex).fetch_add(1, std::memory_order_release) != 0) KeSetEvent(&mutex->Event, 0, FALSE);
  ksim::LowerIrql(kernel, thread, old_irql);
}
