// vq::sync::ScopedLock: a stack guard that holds a vq::sync::LockObject from its
// construction to the end of its scope, also while an exception unwinds.
//
// Not a library object (no count). The lock is not referenced: the caller keeps it
// alive for the guard's life. The destructor never throws: a failing release is
// reported on standard error. One thread uses a guard; the constructor blocks in the
// lock's acquire.
#pragma once

#include "classlib/sync/lock_object.h"
#include "classlib/vqcl_api.h"

namespace vq::sync {

class VQCL_API ScopedLock {
 public:
  // Acquires `lock`; vq::ResultException(E_POINTER) for null, and the lock's own
  // exception (nothing held) when acquire fails.
  explicit ScopedLock(LockObject* lock);
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  ~ScopedLock();

 private:
  LockObject* m_lock;
};

}  // namespace vq::sync
