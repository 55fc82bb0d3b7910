// HandlerSingleton<T>: the holder of one of the event handler's single instances,
// made on first use under the class lock and dropped by release.
//
// The class lock is a recursive vq::sync::Mutex named after the class with
// "::m_classLock", made with the holder. A construction that throws leaves the holder
// empty, so get answers null and the next call tries again. release drops the
// holder's reference: the module entry calls it at unload, tests before each case; a
// caller still holding a reference keeps that instance alive. Each class keeps its
// holder in a function-local static that is never destroyed, so the lock outlives
// every caller, also during the process's exit. Thread-safe; get blocks while another
// thread constructs.
#pragma once

#include <utility>

#include "classlib/reference.h"
#include "classlib/sync/mutex.h"
#include "classlib/sync/scoped_lock.h"

template <class T>
class HandlerSingleton {
 public:
  explicit HandlerSingleton(const char* classLockName) : m_classLock(classLockName) {}
  HandlerSingleton(const HandlerSingleton&) = delete;
  HandlerSingleton& operator=(const HandlerSingleton&) = delete;

  vq::Reference<T> get() {
    vq::sync::ScopedLock guard(&m_classLock);
    if (!m_instance) {
      try {
        m_instance = new T();
      } catch (...) {
        // The accessor answers null; nothing half-made is kept.
      }
    }
    return m_instance;
  }

  void release() {
    vq::Reference<T> dropped;
    {
      vq::sync::ScopedLock guard(&m_classLock);
      dropped = std::move(m_instance);
    }
    // The instance's destructor runs outside the class lock.
  }

 private:
  vq::sync::Mutex m_classLock;
  vq::Reference<T> m_instance;  // guarded by m_classLock
};
