// Cache segment memory: committed read-write memory for the level-1 cache's segments,
// with the process working set raised by each segment's size (rounded up to 4096) and
// lowered again when it is released. The working set is a seam: here it only records
// the amounts (nothing on Linux pins a working set), and a raise is remembered, to be
// lowered later, only when it succeeded.
//
// Thread-safe: each segment record belongs to its caller; the recorder counts atomically.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class VcdeWorkingSet {
 public:
  virtual ~VcdeWorkingSet() = default;
  virtual bool raise(uint64_t bytes) = 0;
  virtual void lower(uint64_t bytes) = 0;
};

// Records the working set as the sum of the raises less the lowerings.
class VcdeRecordedWorkingSet : public VcdeWorkingSet {
 public:
  bool raise(uint64_t bytes) override;
  void lower(uint64_t bytes) override { raised_.fetch_sub(bytes); }
  uint64_t raised() const { return raised_.load(); }
  // The next raises fail (for tests of the remembering rule).
  void failRaises(bool fail) { fail_.store(fail); }

 private:
  std::atomic<uint64_t> raised_{0};
  std::atomic<bool> fail_{false};
};

struct VcdeSegment {
  void* address = nullptr;
  size_t size = 0;
  uint64_t remembered = 0;  // the working-set raise to undo at release
};

// Commits `size` bytes: true and the segment, or false (size 0 or no memory) with
// nothing committed and nothing raised.
bool VcdeSegmentCommit(VcdeWorkingSet& workingSet, size_t size, VcdeSegment* segment);
// Frees the segment and lowers the working set by the remembered raise.
void VcdeSegmentRelease(VcdeWorkingSet& workingSet, VcdeSegment* segment);
