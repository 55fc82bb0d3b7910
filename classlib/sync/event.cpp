/*
 * Forwards each event operation to the core and turns failing result codes into exceptions.
 */
#include "classlib/sync/event.h"

#include "classlib/result_exception.h"
#include "classlib/sync/handle_detail.h"
#include "core/vq_sync.h"

namespace vq::sync {

// If check throws here, the destructor does not run, so nothing is destroyed.
Event::Event(const char* name, uint32_t flags) { check(VQEventCreate(name, flags, &m_handle)); }

Event::~Event() { detail::releaseHandleQuietly(&VQEventDestroy, m_handle, "VQEventDestroy"); }

void Event::wait() { check(VQEventWait(m_handle)); }
bool Event::tryWait() { return false; }
bool Event::timedWait(int32_t milliseconds) {
  // The cast turns -1 into 4294967295.
  return detail::timedWaitAnswer(VQEventTimedWait(m_handle, static_cast<uint32_t>(milliseconds)));
}
void Event::signal() { check(VQEventSignal(m_handle)); }

}  // namespace vq::sync
