// The on/off lock "SWEHLockOnOff": ON and OFF take it first and give it back on every
// way out, so one of them runs at a time; nothing else takes it.
//
// One lock per module, made on first use under the class library's global lock (the
// library must be started, as the module entry does) and dropped by the hook's
// clean-up. Callers hold a reference for as long as they use it, so a clean-up that
// runs while a command still holds the lock never frees it under that command.
// Thread-safe; OnOffLockHold blocks while another command holds the lock.
#pragma once

#include "classlib/reference.h"
#include "classlib/sync/mutex.h"
#include "classlib/sync/scoped_lock.h"

class LockOnOffImpl : public vq::sync::Mutex {
 public:
  LockOnOffImpl();
};

// The module's lock; vq::ResultException when its mutex cannot be made.
vq::Reference<LockOnOffImpl> getOnOffLock();
// Drops the module's reference (hook clean-up, and tests between cases); the next
// getOnOffLock makes a new lock.
void destroyOnOffLock();

// Holds the on/off lock from construction to the end of the scope.
class OnOffLockHold {
 public:
  OnOffLockHold() : m_lock(getOnOffLock()), m_hold(m_lock.get()) {}
  OnOffLockHold(const OnOffLockHold&) = delete;
  OnOffLockHold& operator=(const OnOffLockHold&) = delete;

 private:
  vq::Reference<LockOnOffImpl> m_lock;
  vq::sync::ScopedLock m_hold;
};
