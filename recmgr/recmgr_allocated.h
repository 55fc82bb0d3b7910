// Memory of the record-access library: every object and work buffer comes from the
// core runtime's shared allocator, through RecmgrAllocated (objects) or RecmgrBuffer
// (buffers). A failure throws std::bad_alloc, which the library's callers turn into
// -1011 (101 inside the record-manager file).
//
// For tests, RecmgrFailAllocationAfter(n) makes the n-th allocation from then fail
// (1: the next one), once; 0 switches it off. The countdown is one atomic per module:
// thread-safe, and allocations never block beyond the allocator's own lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "core/vq_core.h"

namespace recmgr_detail {
inline std::atomic<int64_t> failCountdown{0};
}  // namespace recmgr_detail

inline void RecmgrFailAllocationAfter(int64_t n) { recmgr_detail::failCountdown.store(n); }

// A block of at least `size` bytes; throws std::bad_alloc.
inline void* RecmgrAllocate(std::size_t size) {
  int64_t left = recmgr_detail::failCountdown.load(std::memory_order_relaxed);
  while (left > 0) {
    if (recmgr_detail::failCountdown.compare_exchange_weak(left, left - 1)) {
      if (left == 1) throw std::bad_alloc();
      break;
    }
  }
  return vqcore::operator new(size);
}

inline void RecmgrRelease(void* block) noexcept { vqcore::operator delete(block); }

// Base of the library's objects: their storage comes from RecmgrAllocate.
class RecmgrAllocated {
 public:
  static void* operator new(std::size_t size) { return RecmgrAllocate(size); }
  static void operator delete(void* block) noexcept { RecmgrRelease(block); }
};

// An owned work buffer of bytes.
struct RecmgrBufferRelease {
  void operator()(uint8_t* block) const noexcept { RecmgrRelease(block); }
};
using RecmgrBuffer = std::unique_ptr<uint8_t[], RecmgrBufferRelease>;

// A buffer of `size` bytes, not cleared; throws std::bad_alloc.
inline RecmgrBuffer RecmgrMakeBuffer(std::size_t size) {
  return RecmgrBuffer(static_cast<uint8_t*>(RecmgrAllocate(size)));
}
