// VcdeMemoryTags: the engine's memory usage by tag (64 tags of {in use, count, total
// bytes, 32-character name}), the replies of the memory-usage control requests, and the
// tracker thread that appends the counts to "memstats.log" every 30 seconds.
//
// Counts and totals change with atomic adds from any thread; tags are registered during
// start-up (registration itself is serialised by a lock). Indexes of 64 and above are
// ignored. A 65th name takes over tag 63, whose counts restart at 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "clcache/support/messages/engine_clock.h"
#include "core/vq_core.h"

class VcdeMemoryTags {
 public:
  static constexpr uint32_t kTags = 64;
  static constexpr size_t kNameSize = 32;

  // The index of `name` (cut to 31 characters), registering it when it is new.
  uint32_t registerTag(const char* name);
  void add(uint32_t index, uint64_t size, uint32_t count);
  void subtract(uint32_t index, uint64_t size, uint32_t count);
  uint64_t total(uint32_t index) const;
  uint32_t count(uint32_t index) const;
  void clear(uint32_t index);
  uint64_t totalOfAll() const;

  // The reply of the memory-usage requests: type 2 {u32 2, u32 n, n x {32-byte name,
  // u32 count, u32 total}}, type 4 {u32 4, u32 n, n x {name, count, 0, total, 0}}, over the
  // tags in use with a count, as many as the capacity holds. E_FAIL (0x80004005) for a
  // capacity below one entry or another type.
  VQRESULT reply(uint32_t type, uint8_t* buffer, uint32_t capacity, uint32_t* length) const;

  // The tracker's block: a ruler of 56 "=", the totals line and one line per tag in use.
  std::string statistics(uint32_t sequence, uint32_t seconds) const;

 private:
  struct Tag {
    std::atomic<uint8_t> inUse{0};
    std::atomic<uint32_t> count{0};
    std::atomic<uint64_t> total{0};
    char name[kNameSize] = {};  // written under registerMutex_ before inUse is set
  };

  std::mutex registerMutex_;
  Tag tags_[kTags];
};

// The tracker thread "VCDE Memory Usage Tracker": waits 30 s on its gate, then appends
// the statistics to `path` (opened for appending each time). start and stop are called
// by the engine's start-up and shut-down, not concurrently.
class VcdeMemoryTracker {
 public:
  VcdeMemoryTracker(const VcdeMemoryTags& tags, EngineClock& clock, std::string path = "memstats.log");
  ~VcdeMemoryTracker() { stop(); }

  bool start();
  // Opens the gate under the tracker's lock and joins the thread.
  void stop();

 private:
  void run();

  const VcdeMemoryTags& tags_;
  EngineClock& clock_;
  const std::string path_;
  std::mutex lock_;
  EngineGate gate_;
  std::thread thread_;
};
