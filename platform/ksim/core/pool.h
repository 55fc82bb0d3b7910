// The pool: host-heap blocks with a header in front, accounted per owner and tag.
//
// A block is the last `bytes` of a host allocation (the header precedes it), so the
// address sanitizer bounds it exactly. With the verifier on, live blocks are kept in one
// list for the leak reports; with it off (benchmarks) the pool keeps no list and reports
// nothing. Owners are names (drivers; a test's own name) interned to small numbers; a
// thread allocates for the owner it has been given (none: the machine). Thread-safe;
// the one lock is held only to link, unlink and plan.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ksim/core/pool_fault_plan.h"
#include "platform/ksim/kernel_types.h"
#include "platform/ksim/pool.h"

namespace ksim {

class Verifier;

class Pool {
 public:
  // `tracked`: whether live blocks are listed for leak reports.
  Pool(Verifier& verifier, bool tracked);
  ~Pool();  // frees what is still allocated
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Null when a fault plan refuses it or the host heap is out. `owner` counts only when
  // tracked.
  void* Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag, uint32_t owner);
  // `tag`: the tag the caller frees with (none: not checked).
  void Free(void* block, std::optional<ULONG> tag);

  uint32_t OwnerId(std::string_view name);
  // One line per live block of `owner` (every owner when empty): tag, size, owner.
  std::string LeakReport(std::string_view owner) const;

  void AddFaultPlan(const PoolFaultPlan& plan);
  void ClearFaultPlans();

 private:
  struct Header;

  bool PlannedToFail(ULONG tag, SIZE_T bytes);

  Verifier& verifier_;
  const bool tracked_;
  mutable std::mutex lock_;
  Header* live_ = nullptr;              // guarded by lock_: a doubly linked list, if tracked_
  std::vector<std::string> owners_{""};  // guarded by lock_; id 0 is the machine
  std::vector<PoolFaultPlan> plans_;     // guarded by lock_
  std::atomic<bool> planned_{false};     // plans_ is not empty
};

}  // namespace ksim
