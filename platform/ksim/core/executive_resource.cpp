/*
 * Grants and gives up exclusive and shared ownership of a resource, counting depth so that a
 * thread can nest its acquisitions. The Ex calls find the state through the resource's
 * KernelState, and Acquire either takes the wish at once, refuses it, or queues the caller.
 * Release then walks that queue and runs the same TryGrant for each waiter, so a woken thread
 * already owns what it asked for. Owners and queue change only under the clock's lock, and a
 * resource must be initialised before it can be acquired.
 */
#include "platform/ksim/core/executive_resource.h"

#include <algorithm>
#include <string>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/core/wait.h"
#include "platform/ksim/executive.h"

namespace ksim {

bool ExecutiveResource::TryGrant(KsimThread* thread, Wish wish, bool exclusive_queued) {
  if (exclusive_owner_ == thread) {
    ++exclusive_depth_;  // shared wishes of the exclusive owner count as exclusive
    return true;
  }
  auto shared = std::find_if(shared_owners_.begin(), shared_owners_.end(),
                             [thread](const auto& owner) { return owner.first == thread; });
  if (wish == kExclusive) {
    // A thread that already shares is refused too: there is no upgrade from shared to exclusive,
    // even for the sole holder.
    if (exclusive_owner_ || !shared_owners_.empty()) return false;
    exclusive_owner_ = thread;
    exclusive_depth_ = 1;
    return true;
  }
  if (exclusive_owner_) return false;
  // This comes before the queue test so that a thread that already shares can nest while an
  // exclusive waiter is queued; otherwise it would wait for a waiter that waits for it.
  if (shared != shared_owners_.end()) {
    ++shared->second;
    return true;
  }
  if (wish == kShared && exclusive_queued) return false;
  shared_owners_.emplace_back(thread, 1);
  return true;
}

bool ExecutiveResource::ExclusiveQueued() const {
  for (const KsimWaitBlock* block = waiters_; block; block = block->next) {
    if (block->wish == kExclusive) return true;
  }
  return false;
}

bool ExecutiveResource::Release(VirtualClock& clock, KsimThread* thread) {
  if (exclusive_owner_ == thread) {
    if (--exclusive_depth_ == 0) exclusive_owner_ = nullptr;
  } else {
    auto shared = std::find_if(shared_owners_.begin(), shared_owners_.end(),
                               [thread](const auto& owner) { return owner.first == thread; });
    if (shared == shared_owners_.end()) return false;
    if (--shared->second == 0) shared_owners_.erase(shared);
  }
  // True once this walk has passed over an exclusive waiter. With a free resource and the queue
  // shared A, exclusive B, shared C, starve-exclusive D, A is granted, B is refused because A now
  // shares, C is refused because of B, and D is granted.
  bool exclusive_before = false;
  for (KsimWaitBlock* block = waiters_; block;) {
    // Read before Wake, so the walk does not depend on a block whose wait has ended.
    KsimWaitBlock* next = block->next;
    const auto wish = static_cast<Wish>(block->wish);
    if (TryGrant(block->thread, wish, exclusive_before)) {
      clock.Wake(block->thread, STATUS_SUCCESS);
    } else if (wish == kExclusive) {
      exclusive_before = true;
    }
    block = next;
  }
  return true;
}

}  // namespace ksim

namespace {

ksim::ExecutiveResource* StateOf(PERESOURCE resource) {
  return static_cast<ksim::ExecutiveResource*>(resource->KernelState);
}

BOOLEAN Acquire(PERESOURCE resource, ksim::ExecutiveResource::Wish wish, BOOLEAN wait, const char* call) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  if (kernel.verifier.checks()) {
    if (thread->critical_regions == 0 && thread->irql < APC_LEVEL) {
      kernel.verifier.Record(ksim::ViolationKind::kLock, std::string(call) + " outside a critical region");
    }
    if (wait) ksim::CheckMayBlock(kernel, thread, std::nullopt, call);
  }
  ksim::ExecutiveResource* state = StateOf(resource);
  if (!state) {
    kernel.verifier.Record(ksim::ViolationKind::kLock, std::string(call) + " of a resource not initialised");
    return FALSE;
  }
  std::unique_lock held(kernel.clock.lock());
  if (state->TryGrant(thread, wish, state->ExclusiveQueued())) return TRUE;
  if (!wait) return FALSE;
  // Release reads the wish from the queued block, so it must be set before Block queues the
  // thread.
  thread->wait.wish = wish;
  // The releaser grants the wish before it ends the wait.
  kernel.clock.Block(std::move(held), thread, state->waiters(), resource, "executive resource", std::nullopt);
  return TRUE;
}

}  // namespace

NTSTATUS ExInitializeResourceLite(PERESOURCE resource) {
  try {
    resource->KernelState = new ksim::ExecutiveResource;
    return STATUS_SUCCESS;
  } catch (...) {
    // A null state makes a later acquire record a violation and return FALSE.
    resource->KernelState = nullptr;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
}

NTSTATUS ExDeleteResourceLite(PERESOURCE resource) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::ExecutiveResource* state = StateOf(resource);
  if (!state) return STATUS_INVALID_PARAMETER;
  {
    std::lock_guard guard(kernel.clock.lock());
    if (!state->Idle()) {
      kernel.verifier.Record(ksim::ViolationKind::kLock, "ExDeleteResourceLite of a resource held or waited for");
      return STATUS_INVALID_DEVICE_STATE;
    }
  }
  delete state;
  // A second delete finds null and returns STATUS_INVALID_PARAMETER.
  resource->KernelState = nullptr;
  return STATUS_SUCCESS;
}

BOOLEAN ExAcquireResourceExclusiveLite(PERESOURCE resource, BOOLEAN wait) {
  return Acquire(resource, ksim::ExecutiveResource::kExclusive, wait, "ExAcquireResourceExclusiveLite");
}

BOOLEAN ExAcquireResourceSharedLite(PERESOURCE resource, BOOLEAN wait) {
  return Acquire(resource, ksim::ExecutiveResource::kShared, wait, "ExAcquireResourceSharedLite");
}

BOOLEAN ExAcquireSharedStarveExclusive(PERESOURCE resource, BOOLEAN wait) {
  return Acquire(resource, ksim::ExecutiveResource::kSharedStarveExclusive, wait, "ExAcquireSharedStarveExclusive");
}

void ExReleaseResourceLite(PERESOURCE resource) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  ksim::ExecutiveResource* state = StateOf(resource);
  std::lock_guard guard(kernel.clock.lock());
  if (!state || !state->Release(kernel.clock, thread)) {
    kernel.verifier.Record(ksim::ViolationKind::kLock, "ExReleaseResourceLite by a thread that does not hold it");
  }
}
