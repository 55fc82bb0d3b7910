// A reference model of the level-1 buddy pool for tests and the fuzz target: the same
// rules written plainly over std containers (lists of block addresses per class and
// a map of block states), fed the pool's segments as the pool takes them. It also
// keeps the blocks handed out, to tell overlaps.
#pragma once

#include <cstdint>
#include <iterator>
#include <list>
#include <map>

#include "clcache/pages/l1/buddy_pool.h"

class BuddyModel {
 public:
  // Learns the segments the pool took since the last call.
  void follow(const BuddyPool& pool) {
    for (; segments_ < pool.segmentCount(); ++segments_) {
      char* base = pool.segmentBase(segments_);
      for (size_t offset = 0; offset < pool.segmentSize(segments_); offset += BuddyPool::kUnit) {
        free_[11].push_back(base + offset);
        state_[base + offset] = {true, 11};
      }
    }
  }

  void* take(uint32_t k, bool force) {
    if (k > 11) return nullptr;
    auto may = [&](uint32_t j) { return free_[j].size() > 2 || (force && !free_[j].empty()); };
    uint32_t from = k;
    while (from <= 11 && !may(from)) ++from;
    if (from > 11) return nullptr;
    char* block = free_[from].front();
    free_[from].pop_front();
    while (from > k) {
      --from;
      char* upper = block + (size_t(32) << from);
      free_[from].push_back(upper);
      state_[upper] = {true, from};
    }
    state_[block] = {false, k};
    live_[block] = size_t(32) << k;
    return block;
  }

  bool give(uint32_t k, void* address) {
    auto* block = static_cast<char*>(address);
    auto found = state_.find(block);
    if (found == state_.end() || found->second.free || found->second.k != k) return false;
    live_.erase(block);
    state_.erase(found);
    while (k < 11) {
      char* buddy = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(block) ^ (size_t(32) << k));
      auto b = state_.find(buddy);
      if (b == state_.end() || !b->second.free || b->second.k != k) break;
      free_[k].remove(buddy);
      state_.erase(b);
      block = std::min(block, buddy);
      state_.erase(block);
      ++k;
    }
    free_[k].push_back(block);
    state_[block] = {true, k};
    return true;
  }

  void clear() {
    for (auto& list : free_) list.clear();
    state_.clear();
    live_.clear();
    segments_ = 0;
  }

  uint32_t freeCount(uint32_t k) const { return uint32_t(free_[k].size()); }
  // True when [block, block + size) overlaps no other block handed out.
  bool alone(void* address) const {
    auto* block = static_cast<char*>(address);
    auto at = live_.find(block);
    if (at == live_.end()) return false;
    if (at != live_.begin() && std::prev(at)->first + std::prev(at)->second > block) return false;
    auto next = std::next(at);
    return next == live_.end() || block + at->second <= next->first;
  }
  const std::map<char*, size_t>& live() const { return live_; }

 private:
  struct State {
    bool free;
    uint32_t k;
  };
  std::list<char*> free_[12];
  std::map<char*, State> state_;
  std::map<char*, size_t> live_;
  uint32_t segments_ = 0;
};
