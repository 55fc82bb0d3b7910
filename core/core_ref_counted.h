// Base of the core's internal objects: an interlocked reference count; whoever drops
// it to zero deletes the object. Objects start with one reference, the creator's.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/vq_core.h"

namespace vq::core {

class CVQCoreRefCounted {
 public:
  CVQCoreRefCounted() = default;
  CVQCoreRefCounted(const CVQCoreRefCounted&) = delete;
  CVQCoreRefCounted& operator=(const CVQCoreRefCounted&) = delete;
  virtual ~CVQCoreRefCounted() = default;

  // Core objects live in the shared allocator, like every object of the system.
  static void* operator new(std::size_t size) { return vqcore::operator new(size); }
  static void operator delete(void* block) noexcept { vqcore::operator delete(block); }

  void addReference() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Returns the references left; the object is gone when that is 0.
  int32_t dropReference() {
    int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<int32_t> refs_{1};
};

}  // namespace vq::core
