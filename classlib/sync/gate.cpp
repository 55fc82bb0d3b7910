/*
 * Forwards gate operations to one core handle, with failures thrown except in tryWait and the
 * destructor.
 */
#include "classlib/sync/gate.h"

#include "classlib/result_exception.h"
#include "classlib/sync/handle_detail.h"
#include "core/vq_sync.h"

namespace vq::sync {

Gate::Gate(const char* name, uint32_t flags) { check(VQGateCreate(name, flags, &m_handle)); }

Gate::~Gate() { detail::releaseHandleQuietly(&VQGateDestroy, m_handle, "VQGateDestroy"); }

void Gate::wait() { check(VQGateWait(m_handle)); }
// Every negative code becomes false, so a failed call and a closed gate look alike to the caller.
bool Gate::tryWait() { return VQGateTryWait(m_handle) >= 0; }
bool Gate::timedWait(int32_t milliseconds) {
  return detail::timedWaitAnswer(VQGateTimedWait(m_handle, static_cast<uint32_t>(milliseconds)));
}
void Gate::open() { check(VQGateOpen(m_handle)); }
void Gate::close() { check(VQGateClose(m_handle)); }

}  // namespace vq::sync
