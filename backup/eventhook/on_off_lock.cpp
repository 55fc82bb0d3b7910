#include "backup/eventhook/on_off_lock.h"

#include <utility>

#include "classlib/global_lock.h"

namespace {

// Guarded by the global lock; never destroyed, so it outlives every caller, also
// during the process's exit.
vq::Reference<LockOnOffImpl>& instance() {
  static auto* const lock = new vq::Reference<LockOnOffImpl>();
  return *lock;
}

}  // namespace

LockOnOffImpl::LockOnOffImpl() : vq::sync::Mutex("SWEHLockOnOff") {}

// Only ON and OFF ask for the lock, so taking the global lock on every call costs
// nothing that matters and keeps the first creation single.
vq::Reference<LockOnOffImpl> getOnOffLock() {
  vq::detail::GlobalLockGuard guard;
  vq::Reference<LockOnOffImpl>& lock = instance();
  if (!lock) lock = new LockOnOffImpl();
  return lock;
}

void destroyOnOffLock() {
  vq::Reference<LockOnOffImpl> dropped;
  {
    vq::detail::GlobalLockGuard guard;
    dropped = std::move(instance());
  }
  // The mutex is destroyed outside the global lock, once its last holder lets go.
}
