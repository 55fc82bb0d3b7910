// The level-1 cache's memory: a buddy system over large segments, handing out blocks
// of 32 << k bytes (k = 0 to 11, 32 bytes to 64 KB). Segments are 512 KB to 16 MB,
// cut into 64 KB units; every block lies inside one unit at an offset that is a
// multiple of its size, and its buddy is the block at that offset XOR the size.
//
// The state of each 32-byte granule (a block start, free or taken, and its class)
// lives in a table beside the segment, never in the block: a page whose first bytes
// look like a free mark is still a taken block. Free blocks carry their list links.
//
// Not thread-safe: the level-1 cache serialises every call under its pool mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "clcache/support/messages/segment_memory.h"

class VcdeMemoryTags;

// Where segments come from: committed memory with the working set raised (recorded).
class L1SegmentMemory {
 public:
  virtual ~L1SegmentMemory() = default;
  virtual bool commit(size_t size, VcdeSegment* segment) = 0;
  virtual void release(VcdeSegment* segment) = 0;
};

// Segments through VcdeSegmentCommit and its working-set seam.
class WorkingSetSegments : public L1SegmentMemory {
 public:
  explicit WorkingSetSegments(VcdeWorkingSet& workingSet) : workingSet_(workingSet) {}
  bool commit(size_t size, VcdeSegment* segment) override { return VcdeSegmentCommit(workingSet_, size, segment); }
  void release(VcdeSegment* segment) override { VcdeSegmentRelease(workingSet_, segment); }

 private:
  VcdeWorkingSet& workingSet_;
};

class BuddyPool {
 public:
  static constexpr uint32_t kClasses = 12;
  static constexpr uint32_t kTopClass = 11;
  static constexpr size_t kUnit = 0x10000;
  static constexpr size_t kMinimumSegment = 0x80000;
  static constexpr size_t kMaximumSegment = 0x1000000;

  // `capacity` segments at most; `tags` (may be null) counts them under `tag`.
  BuddyPool(L1SegmentMemory& memory, uint32_t capacity, VcdeMemoryTags* tags, uint32_t tag);
  ~BuddyPool() { releaseAll(); }
  BuddyPool(const BuddyPool&) = delete;
  BuddyPool& operator=(const BuddyPool&) = delete;

  // The smallest k with 32 << k >= size (0 for sizes up to 32).
  static uint32_t sizeClassOf(uint32_t size);

  // A block of class k, or null. Each class keeps its last two blocks for forced
  // requests; a class of 11 or more that cannot be served fails at once.
  void* take(uint32_t k, bool force);
  // False (changing nothing) when `block` is not a taken block of class k.
  bool give(uint32_t k, void* block);
  // Grows to `bytes` in segments: 0, or 100 when the table is full on entry or a
  // segment is refused (message 2015; the segments taken stay). Never shrinks; 0
  // gives everything back.
  uint16_t setSize(uint64_t bytes);
  void releaseAll();

  uint64_t totalBytes() const { return total_; }
  uint64_t handedOutBytes() const { return handedOut_; }
  uint32_t freeCount(uint32_t k) const { return lists_[k].count; }
  uint32_t segmentCount() const { return uint32_t(segments_.size()); }
  size_t segmentSize(uint32_t i) const { return segments_[i].usableSize; }
  char* segmentBase(uint32_t i) const { return segments_[i].usable; }
  uint64_t allocRequests() const { return requests_; }
  uint64_t allocExact() const { return exact_; }
  uint64_t allocSplit() const { return split_; }

 private:
  struct FreeLinks {
    char* next;
    char* previous;
  };
  struct FreeList {
    uint32_t count = 0;
    char* head = nullptr;
    char* tail = nullptr;
  };
  struct Segment {
    VcdeSegment memory;
    char* usable = nullptr;
    size_t usableSize = 0;
    std::unique_ptr<uint8_t[]> states;  // one per 32-byte granule
  };

  bool takeSegment(size_t size);
  uint8_t* stateOf(const char* block);
  void pushTail(uint32_t k, char* block);
  void unlink(uint32_t k, char* block);

  L1SegmentMemory& memory_;
  uint32_t capacity_;
  VcdeMemoryTags* tags_;
  uint32_t tag_;
  FreeList lists_[kClasses];
  std::vector<Segment> segments_;
  std::vector<uint32_t> byAddress_;  // segment indexes in address order
  uint64_t total_ = 0;
  uint64_t handedOut_ = 0;
  uint64_t requests_ = 0;
  uint64_t exact_ = 0;
  uint64_t split_ = 0;
};
