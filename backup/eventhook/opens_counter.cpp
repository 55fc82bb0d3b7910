#include "backup/eventhook/opens_counter.h"

#include "classlib/sync/mutex.h"
#include "classlib/sync/scoped_lock.h"

namespace {

// Never destroyed, so it outlives every open still counted during the process's exit.
vq::sync::Mutex& countLock() {
  static auto* const mutex = new vq::sync::Mutex("BOpenSemaphore::m_mx");
  return *mutex;
}

int32_t g_count = 0;  // guarded by countLock()

}  // namespace

OpenInProgress::OpenInProgress() {
  vq::sync::ScopedLock hold(&countLock());
  ++g_count;
}

OpenInProgress::~OpenInProgress() {
  try {
    releaseOpenInProgress();
  } catch (...) {
    // Taking the mutex fails only when its handle is broken, and is no cancellation
    // point; a destructor must not throw.
  }
}

void releaseOpenInProgress() {
  vq::sync::ScopedLock hold(&countLock());
  --g_count;
}

int32_t opensInProgress() {
  vq::sync::ScopedLock hold(&countLock());
  return g_count;
}
