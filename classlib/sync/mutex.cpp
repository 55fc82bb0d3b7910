/*
 * Implements the lock interface by passing each call to the core mutex.
 */
#include "classlib/sync/mutex.h"

#include "classlib/result_exception.h"
#include "classlib/sync/handle_detail.h"
#include "core/vq_sync.h"

namespace vq::sync {

Mutex::Mutex(const char* name, uint32_t flags) { check(VQMutexCreate(name, flags, &m_handle)); }

Mutex::~Mutex() { detail::releaseHandleQuietly(&VQMutexDestroy, m_handle, "VQMutexDestroy"); }

void Mutex::acquire() { check(VQMutexAcquire(m_handle)); }
// Contention and real failures both give false; unlike acquire, nothing passes through check.
bool Mutex::tryAcquire() { return VQMutexTryAcquire(m_handle) >= 0; }
void Mutex::release() { check(VQMutexRelease(m_handle)); }

}  // namespace vq::sync
