/*
 * Acquires and releases spin locks, holding the calling thread at DISPATCH_LEVEL in between. With
 * several processors, bit 0 of the lock word keeps the others out; with one, owning that processor
 * does, and the word stays untouched while a checking verifier has the thread list its locks
 * instead. The level an acquire returns must be passed to the matching release.
 */
#include <sched.h>

#include <algorithm>
#include <atomic>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/spin_lock.h"

namespace {

constexpr KSPIN_LOCK kHeldBit = 1;
constexpr int kSpinsBeforeYield = 128;

std::atomic_ref<KSPIN_LOCK> Word(PKSPIN_LOCK lock) { return std::atomic_ref<KSPIN_LOCK>(*lock); }

// Another holder has the lock: spin a little (a holder at DISPATCH_LEVEL never waits),
// then yield the host processor between looks.
__attribute__((noinline)) void AcquireContended(PKSPIN_LOCK lock) {
  auto word = Word(lock);
  int spins = 0;
  do {
    // Waits on plain loads and retries the fetch_or only once the bit reads clear, so waiters do
    // not keep pulling the cache line from the holder.
    while (word.load(std::memory_order_relaxed) & kHeldBit) {
      if (++spins < kSpinsBeforeYield) {
        __builtin_ia32_pause();
      } else {
        sched_yield();
      }
    }
  } while (word.fetch_or(kHeldBit, std::memory_order_acquire) & kHeldBit);
}

}  // namespace

KIRQL KfAcquireSpinLock(PKSPIN_LOCK lock) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  const KIRQL old_irql = thread->irql;
  if (old_irql < DISPATCH_LEVEL) {
    // Take may wait, which is legal only below DISPATCH_LEVEL, so it comes before the raise. A
    // nested acquire already owns a processor and skips both.
    kernel.vcpus.Take(thread);
    thread->irql = DISPATCH_LEVEL;
  }
  if (kernel.vcpus.count() > 1) {
    if (Word(lock).fetch_or(kHeldBit, std::memory_order_acquire) & kHeldBit) AcquireContended(lock);
  } else if (kernel.verifier.checks()) {
    thread->uniprocessor_locks.push_back(lock);
  }
  return old_irql;
}

void KfReleaseSpinLock(PKSPIN_LOCK lock, KIRQL old_irql) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  auto word = Word(lock);
  // A set bit 0 is the lock, whoever set it (also a caller's own test-and-set).
  if (word.load(std::memory_order_relaxed) & kHeldBit) {
    // Release order makes the writes done under the lock visible to the next acquirer.
    word.store(0, std::memory_order_release);
  } else if (kernel.vcpus.count() == 1 && kernel.verifier.checks()) {
    auto& held = thread->uniprocessor_locks;
    // Searched from the back to drop the latest entry for this lock; next(it).base() is the
    // forward iterator to the element `it` names.
    auto it = std::find(held.rbegin(), held.rend(), lock);
    if (it == held.rend()) {
      kernel.verifier.Record(ksim::ViolationKind::kLock, "KfReleaseSpinLock of a lock that is not held");
      // Leaves before LowerIrql, so a mistaken release does not change the thread's level.
      return;
    }
    held.erase(std::next(it).base());
  } else if (kernel.vcpus.count() > 1) {
    if (kernel.verifier.checks()) {
      kernel.verifier.Record(ksim::ViolationKind::kLock, "KfReleaseSpinLock of a lock that is not held");
    }
    return;
  }
  ksim::LowerIrql(kernel, thread, old_irql);
}
