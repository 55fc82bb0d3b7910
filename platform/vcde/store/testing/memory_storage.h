// MemoryStorage: a PageStorage over bytes in memory, for the fuzz entries and tests
// that build page files from bytes without touching the disk. Replacement files are
// not supported (a delta over it is never compacted). Not thread-safe (as
// PageStorage); never blocks.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/vcde/store/page_storage.h"

namespace vcde::store::testing {

class MemoryStorage final : public PageStorage {
 public:
  Status readAt(uint64_t offset, std::span<uint8_t> out) override {
    if (offset > bytes_.size() || bytes_.size() - offset < out.size()) return kStatusIoError;
    std::copy_n(bytes_.begin() + long(offset), out.size(), out.begin());
    return kStatusSuccess;
  }
  Status writeAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    if (bytes_.size() < offset + bytes.size()) bytes_.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + long(offset));
    return kStatusSuccess;
  }
  Status size(uint64_t* bytes) override {
    *bytes = bytes_.size();
    return kStatusSuccess;
  }
  Status truncate(uint64_t bytes) override {
    bytes_.resize(bytes);
    return kStatusSuccess;
  }
  void reserve(uint64_t, uint64_t) override {}
  Status sync() override { return kStatusSuccess; }
  Status remove() override {
    bytes_.clear();
    return kStatusSuccess;
  }
  Status createReplacement(std::unique_ptr<PageStorage>*) override { return kStatusIoError; }
  Status install() override { return kStatusIoError; }
  void syncFolder() const override {}

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace vcde::store::testing
