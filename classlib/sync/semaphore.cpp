/*
 * Forwards each semaphore operation to the core call on one handle, turning failure codes into
 * exceptions except in tryWait and the destructor.
 */
#include "classlib/sync/semaphore.h"

#include "classlib/result_exception.h"
#include "classlib/sync/handle_detail.h"
#include "core/vq_sync.h"

namespace vq::sync {

Semaphore::Semaphore(int32_t initialCount, const char* name, uint32_t flags) {
  check(VQSemaphoreCreate(initialCount, name, flags, &m_handle));
}

Semaphore::~Semaphore() { detail::releaseHandleQuietly(&VQSemaphoreDestroy, m_handle, "VQSemaphoreDestroy"); }

void Semaphore::wait() { check(VQSemaphoreWait(m_handle)); }
// Any negative code reads as false, a real failure as much as an empty semaphore.
bool Semaphore::tryWait() { return VQSemaphoreTryWait(m_handle) >= 0; }
void Semaphore::post() { check(VQSemaphorePost(m_handle)); }
int32_t Semaphore::getValue() {
  int32_t value = 0;
  check(VQSemaphoreGetValue(m_handle, &value));
  return value;
}

}  // namespace vq::sync
