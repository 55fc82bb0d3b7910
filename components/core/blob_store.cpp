/*
 * Stores values under ever-rising handles and drops the unmarked ones in a sweep. A dropped handle
 * is not given out again, so a stale one finds nothing rather than another value.
 */
#include "components/core/blob_store.h"

#include <unordered_set>
#include <utility>

namespace vl {

uint64_t TBlobStore::Add(std::vector<uint8_t> value) {
  const uint64_t handle = next_++;
  values_.emplace(handle, std::move(value));
  return handle;
}

const std::vector<uint8_t>& TBlobStore::Get(uint64_t handle) const {
  // Static, so that the reference returned for a miss stays valid.
  static const std::vector<uint8_t> kEmpty;
  const auto found = values_.find(handle);
  return found == values_.end() ? kEmpty : found->second;
}

void TBlobStore::Sweep(const std::function<void(const std::function<void(uint64_t)>&)>& mark) {
  std::unordered_set<uint64_t> live;
  mark([&](uint64_t handle) {
    if (handle != 0) live.insert(handle);
  });
  std::erase_if(values_, [&](const auto& entry) { return !live.contains(entry.first); });
}

}  // namespace vl
