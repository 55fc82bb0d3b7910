/*
 * Holds a lock for a scope, acquiring in the constructor and releasing in the destructor.
 */
#include "classlib/sync/scoped_lock.h"

#include "classlib/com_barrier.h"
#include "classlib/result_exception.h"
#include "classlib/sync/handle_detail.h"

namespace vq::sync {

ScopedLock::ScopedLock(LockObject* lock) : m_lock(lock) {
  if (lock == nullptr) throw ResultException(E_POINTER);
  lock->acquire();
}

ScopedLock::~ScopedLock() {
  // An exception leaving a destructor would terminate the process, so a failed release is only
  // reported.
  HRESULT result = comBarrier([this] { m_lock->release(); });
  if (result < 0) detail::reportDestructorFailure("vq::sync::ScopedLock release", result);
}

}  // namespace vq::sync
