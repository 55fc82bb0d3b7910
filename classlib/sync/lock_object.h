// vq::sync::LockObject: an abstract lock, taken with acquire or tryAcquire and given
// back with release.
//
// Subclasses forward to their core handle and throw vq::ResultException with the
// core's code when acquire or release fails; tryAcquire never throws. Thread-safe;
// acquire may block.
#pragma once

#include "classlib/sync/object.h"
#include "classlib/vqcl_api.h"

namespace vq::sync {

class VQCL_API LockObject : public Object {
 public:
  LockObject() = default;
  ~LockObject() override;

  // Blocks until the calling thread holds the lock.
  virtual void acquire() = 0;
  // True when the lock was taken at once; false (never an exception) otherwise.
  virtual bool tryAcquire() = 0;
  virtual void release() = 0;
};

}  // namespace vq::sync
