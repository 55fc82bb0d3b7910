// Twins of the message seams for tests: texts from a map, a log that keeps its entries.
// Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "clcache/support/messages/engine_messages.h"

// The map is const once constructed, so concurrent look-ups need no lock.
class MapMessageTexts : public VcdeMessageTexts {
 public:
  explicit MapMessageTexts(std::map<std::u16string, std::u16string> texts = {}) : texts_(std::move(texts)) {}
  bool text(const std::u16string& key, std::u16string* text) override {
    auto found = texts_.find(key);
    // An unknown key leaves the caller's text untouched.
    if (found == texts_.end()) return false;
    *text = found->second;
    return true;
  }

 private:
  const std::map<std::u16string, std::u16string> texts_;
};

// Entries stand in the order in which the writers got the mutex.
class RecordingMessageLog : public VcdeMessageLog {
 public:
  void write(int32_t level, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.emplace_back(level, text);
  }
  // Answers a copy made under the lock, so the caller can go through it while other threads keep
  // writing.
  std::vector<std::pair<int32_t, std::string>> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int32_t, std::string>> entries_;
};
