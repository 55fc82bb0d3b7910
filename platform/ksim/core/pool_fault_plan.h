// ksim::PoolFaultPlan: which pool allocations a test makes fail.
//
// A plan is one of: the n-th allocation of a tag; every allocation of a tag; every
// allocation above a size; every allocation above a size until one at or below it is
// asked for, which ends the plan (a caller that shrinks its request, as a table sized
// down in quarter steps, then succeeds and later requests are left alone). The size
// plans may be limited to one tag. A value type; the machine keeps its own copies.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ksim/kernel_types.h"

namespace ksim {

// A pool tag from its four characters in memory order, as pool listings show them.
constexpr ULONG PoolTag(const char (&text)[5]) {
  return ULONG(uint8_t(text[0])) | ULONG(uint8_t(text[1])) << 8 | ULONG(uint8_t(text[2])) << 16 |
         ULONG(uint8_t(text[3])) << 24;
}

class KSIM_EXPORT PoolFaultPlan {
 public:
  static PoolFaultPlan NthOfTag(ULONG tag, uint64_t n);
  static PoolFaultPlan AllOfTag(ULONG tag);
  static PoolFaultPlan Above(SIZE_T bytes, std::optional<ULONG> tag = std::nullopt);
  static PoolFaultPlan AboveUntilShrunk(SIZE_T bytes, std::optional<ULONG> tag = std::nullopt);

  // Whether this allocation fails; counts it.
  bool Fails(ULONG tag, SIZE_T bytes);

 private:
  enum class Kind { kNthOfTag, kAllOfTag, kAbove, kAboveUntilShrunk };
  PoolFaultPlan(Kind kind, std::optional<ULONG> tag, uint64_t limit) : kind_(kind), tag_(tag), limit_(limit) {}

  Kind kind_;
  std::optional<ULONG> tag_;
  uint64_t limit_;  // n, or the size
  uint64_t seen_ = 0;
  bool spent_ = false;  // it can fail nothing more
};

}  // namespace ksim
