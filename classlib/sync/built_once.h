// vq::sync::BuiltOnce<T>: a counted object (a vq::Object kind) built once on first use
// and from then on only read: a bundle's key list, a bundle class's shared map.
//
// The object is built by the caller's function and published in one step under the
// lock, so a reader never sees a half-built object and a build that throws publishes
// nothing (the next call builds again). Owns one reference to the published object,
// released with the holder. Thread-safe; readers of the published object take no
// lock; the first calls block on the lock while one of them builds.
#pragma once

#include <atomic>

#include "classlib/reference.h"
#include "classlib/sync/mutex.h"
#include "classlib/sync/scoped_lock.h"

namespace vq::sync {

template <class T>
class BuiltOnce {
 public:
  // `lockName` (null allowed) names the lock for diagnostics.
  explicit BuiltOnce(const char* lockName = nullptr) : m_lock(lockName) {}
  BuiltOnce(const BuiltOnce&) = delete;
  BuiltOnce& operator=(const BuiltOnce&) = delete;
  ~BuiltOnce() {
    if (T* object = m_object.load(std::memory_order_acquire)) object->Release();
  }

  // The published object (a borrowed pointer, valid while the holder lives); on the
  // first call `build()` makes it, answering a Reference<T>.
  template <class Build>
  T* get(Build&& build) {
    if (T* object = m_object.load(std::memory_order_acquire)) return object;
    ScopedLock guard(&m_lock);
    if (T* object = m_object.load(std::memory_order_relaxed)) return object;
    Reference<T> built = build();
    T* object = built.detach();
    m_object.store(object, std::memory_order_release);
    return object;
  }

 private:
  Mutex m_lock;
  std::atomic<T*> m_object{nullptr};  // written once, under m_lock
};

}  // namespace vq::sync
