// The core mutex entry points: thin calls of CVQMutex, made by the mutex provider.
// The handle is the mutex's address.
#include "core/core_state.h"
#include "core/vq_sync.h"

namespace {

using vq::core::CVQMutex;
using vq::core::EVQCoreException;
using vq::core::guarded;

CVQMutex* mutex_of(VQHANDLE handle) {
  if (!handle || handle == VQ_NO_HANDLE) throw EVQCoreException(E_HANDLE);
  return static_cast<CVQMutex*>(handle);
}

}  // namespace

VQRESULT VQMutexCreate(const char* name, uint32_t flags, VQHANDLE* mutex) {
  return guarded([&]() -> VQRESULT {
    if (!mutex) return E_INVALIDARG;
    *mutex = VQ_NO_HANDLE;
    CVQMutex* made = nullptr;
    // The provider's mutex already holds the caller's reference.
    vq::core::check(vq::core::mutex_provider().create(name ? name : "", flags, &made));
    *mutex = made;
    return 0;
  });
}

VQRESULT VQMutexAcquire(VQHANDLE mutex) {
  return guarded([&] { return mutex_of(mutex)->acquire(); });
}

VQRESULT VQMutexTryAcquire(VQHANDLE mutex) {
  return guarded([&] { return mutex_of(mutex)->tryAcquire(); });
}

// E_FAIL, changing nothing, when the calling thread does not hold the mutex.
VQRESULT VQMutexRelease(VQHANDLE mutex) {
  return guarded([&] { return mutex_of(mutex)->release(); });
}

VQRESULT VQMutexDestroy(VQHANDLE mutex) {
  return guarded([&]() -> VQRESULT {
    if (!mutex) return 0;
    return mutex_of(mutex)->dropReference();
  });
}
