/*
 * Builds the fault plans and decides, one allocation at a time, whether a plan refuses it. Fails
 * changes the plan's own state, so its answers depend on the order of the calls.
 */
#include "platform/ksim/core/pool_fault_plan.h"

namespace ksim {

PoolFaultPlan PoolFaultPlan::NthOfTag(ULONG tag, uint64_t n) { return {Kind::kNthOfTag, tag, n}; }

PoolFaultPlan PoolFaultPlan::AllOfTag(ULONG tag) { return {Kind::kAllOfTag, tag, 0}; }

PoolFaultPlan PoolFaultPlan::Above(SIZE_T bytes, std::optional<ULONG> tag) { return {Kind::kAbove, tag, bytes}; }

PoolFaultPlan PoolFaultPlan::AboveUntilShrunk(SIZE_T bytes, std::optional<ULONG> tag) {
  return {Kind::kAboveUntilShrunk, tag, bytes};
}

bool PoolFaultPlan::Fails(ULONG tag, SIZE_T bytes) {
  if (spent_ || (tag_ && *tag_ != tag)) return false;
  switch (kind_) {
    case Kind::kNthOfTag:
      // With limit_ 3, two matching calls pass, the third fails and spends the plan. With limit_ 0
      // the first match spends it without failing, since seen_ is already 1.
      if (++seen_ < limit_) return false;
      spent_ = true;
      return seen_ == limit_;
    case Kind::kAllOfTag:
      return true;
    case Kind::kAbove:
      return bytes > limit_;
    case Kind::kAboveUntilShrunk:
      if (bytes > limit_) return true;
      spent_ = true;
      return false;
  }
  return false;
}

}  // namespace ksim
