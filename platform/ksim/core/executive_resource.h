// The kernel's state of an ERESOURCE: its exclusive owner, its shared owners and the
// threads waiting for it, all guarded by the dispatcher lock.
//
// Grants go in queue order: a waiter is granted when its wish can be had given the
// owners and the exclusive waiters queued before it; a plain shared wish waits behind
// any queued exclusive one, a starve-exclusive wish does not.
#pragma once

#include <utility>
#include <vector>

#include "platform/ksim/core/ksim_thread.h"

namespace ksim {

class VirtualClock;

class ExecutiveResource {
 public:
  enum Wish { kExclusive = 1, kShared = 2, kSharedStarveExclusive = 3 };

  // With the dispatcher lock held: whether `thread` may have `wish` now (given
  // `exclusive_queued`, an exclusive waiter before it), and taking it.
  bool TryGrant(KsimThread* thread, Wish wish, bool exclusive_queued);
  // With the dispatcher lock held: whether an exclusive waiter is queued.
  bool ExclusiveQueued() const;
  // With the dispatcher lock held: gives up one acquisition of `thread`'s (false when it
  // has none) and grants what the queue can now have.
  bool Release(VirtualClock& clock, KsimThread* thread);
  bool Idle() const { return !exclusive_owner_ && shared_owners_.empty() && !waiters_; }

  KsimWaitBlock** waiters() { return &waiters_; }

 private:
  KsimThread* exclusive_owner_ = nullptr;
  int exclusive_depth_ = 0;
  std::vector<std::pair<KsimThread*, int>> shared_owners_;  // thread, depth
  KsimWaitBlock* waiters_ = nullptr;
};

}  // namespace ksim
