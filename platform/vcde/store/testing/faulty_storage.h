// FaultyStorage: a PageStorage over another whose writes and syncs can be made to
// fail, for the store's tests. `failWrites` writes from now fail, the first of them
// after writing `shortBytes` bytes (a short write); `failSyncs` syncs fail;
// `failReplacements` makes every replacement file fail to be made. Not
// thread-safe (as PageStorage); calls block on the inner storage's I/O.
#pragma once

#include <algorithm>
#include <memory>

#include "platform/vcde/store/page_storage.h"

namespace vcde::store::testing {

class FaultyStorage final : public PageStorage {
 public:
  explicit FaultyStorage(std::unique_ptr<PageStorage> inner) : inner_(std::move(inner)) {}
  Status readAt(uint64_t offset, std::span<uint8_t> out) override { return inner_->readAt(offset, out); }
  Status writeAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    if (failWrites > 0) {
      --failWrites;
      if (shortBytes > 0) inner_->writeAt(offset, bytes.first(std::min(shortBytes, bytes.size())));
      shortBytes = 0;
      return kStatusDiskFull;
    }
    return inner_->writeAt(offset, bytes);
  }
  Status size(uint64_t* bytes) override { return inner_->size(bytes); }
  Status truncate(uint64_t bytes) override { return inner_->truncate(bytes); }
  void reserve(uint64_t offset, uint64_t bytes) override { inner_->reserve(offset, bytes); }
  Status sync() override {
    if (failSyncs > 0) {
      --failSyncs;
      return kStatusIoError;
    }
    return inner_->sync();
  }
  Status remove() override { return inner_->remove(); }
  Status createReplacement(std::unique_ptr<PageStorage>* out) override {
    if (failReplacements) return kStatusDiskFull;
    return inner_->createReplacement(out);
  }
  Status install() override { return inner_->install(); }
  void syncFolder() const override { inner_->syncFolder(); }

  int failWrites = 0;
  size_t shortBytes = 0;
  int failSyncs = 0;
  bool failReplacements = false;

 private:
  std::unique_ptr<PageStorage> inner_;
};

}  // namespace vcde::store::testing
