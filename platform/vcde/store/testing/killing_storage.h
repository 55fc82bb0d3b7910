// KillingStorage: a PageStorage over another that kills its own process with SIGKILL at
// one step of a compaction (the replacement made, its first piece written, synced,
// installed, or its folder synced), for the tests that a crash anywhere in a compaction loses nothing. It
// only ever kills inside the calls a compaction makes on a replacement of this
// storage. Not thread-safe (as PageStorage); calls block on the inner storage's I/O.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <memory>

#include "platform/vcde/store/page_storage.h"

namespace vcde::store::testing {

enum class CompactionStep { kCreated, kWritten, kSynced, kInstalled, kFolderSynced };

class KillingStorage final : public PageStorage {
 public:
  KillingStorage(std::unique_ptr<PageStorage> inner, CompactionStep step, bool replacement = false)
      : inner_(std::move(inner)), step_(step), replacement_(replacement) {}
  Status readAt(uint64_t offset, std::span<uint8_t> out) override { return inner_->readAt(offset, out); }
  Status writeAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    Status s = inner_->writeAt(offset, bytes);
    killAt(CompactionStep::kWritten);
    return s;
  }
  Status size(uint64_t* bytes) override { return inner_->size(bytes); }
  Status truncate(uint64_t bytes) override { return inner_->truncate(bytes); }
  void reserve(uint64_t offset, uint64_t bytes) override { inner_->reserve(offset, bytes); }
  Status sync() override {
    Status s = inner_->sync();
    killAt(CompactionStep::kSynced);
    return s;
  }
  Status remove() override { return inner_->remove(); }
  Status createReplacement(std::unique_ptr<PageStorage>* out) override {
    std::unique_ptr<PageStorage> inner;
    if (Status s = inner_->createReplacement(&inner); s != kStatusSuccess) return s;
    if (step_ == CompactionStep::kCreated) ::kill(::getpid(), SIGKILL);
    out->reset(new KillingStorage(std::move(inner), step_, true));
    return kStatusSuccess;
  }
  Status install() override {
    Status s = inner_->install();
    killAt(CompactionStep::kInstalled);
    return s;
  }
  void syncFolder() const override {
    inner_->syncFolder();
    killAt(CompactionStep::kFolderSynced);
  }

 private:
  void killAt(CompactionStep step) const {
    if (replacement_ && step == step_) ::kill(::getpid(), SIGKILL);
  }

  std::unique_ptr<PageStorage> inner_;
  const CompactionStep step_;
  const bool replacement_;
};

}  // namespace vcde::store::testing
