// TBlobStore: the BLOB values that record buffers cache, kept by the dataset. A value
// is stored once and never changed; a buffer's slot holds its 8-byte handle (0 for
// none), so copying a buffer byte for byte copies a reference that stays valid, and
// nothing is freed twice. Sweep drops what no live slot names. Not synchronised.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>


#include "components/core/dacore_api.h"
#include <vector>

namespace vl {

class W64DACORE_API TBlobStore {
 public:
  // A store passing this many values is swept.
  static constexpr size_t kSweepThreshold = 1024;

  // The handle of a new value (never 0).
  uint64_t Add(std::vector<uint8_t> value);
  // The value of `handle`; empty for 0 or a handle the store does not know.
  const std::vector<uint8_t>& Get(uint64_t handle) const;
  bool Knows(uint64_t handle) const { return values_.contains(handle); }
  size_t Count() const { return values_.size(); }
  bool NeedsSweep() const { return values_.size() > kSweepThreshold; }
  // Keeps the values whose handles `mark` reports (it calls its argument with each
  // live handle), drops the others.
  void Sweep(const std::function<void(const std::function<void(uint64_t)>&)>& mark);

 private:
  std::unordered_map<uint64_t, std::vector<uint8_t>> values_;
  uint64_t next_ = 1;
};

}  // namespace vl
