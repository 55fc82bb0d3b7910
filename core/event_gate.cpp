// Core events and gates: one object kind, a stand-in manual-reset event that starts
// unsignalled and never has an operating-system name, whatever the flags (so events
// and gates stay private to the process). An event is signalled by a pulse (the
// threads waiting at that moment pass; with nobody waiting the signal is lost); a
// gate is opened (set) and closed (reset).
#include "core/core_error.h"
#include "core/kernel_object_record.h"
#include "core/vq_sync.h"
#include "platform/win32/events.h"
#include "platform/win32/waits.h"

namespace {

using vq::core::guarded;
using vq::core::record_of;

VQRESULT create(const char* name, uint32_t flags, VQHANDLE* out) {
  return guarded([&]() -> VQRESULT {
    if (!out) return E_INVALIDARG;
    *out = VQ_NO_HANDLE;
    vq::core::store_new_record(CreateEventW(nullptr, TRUE, FALSE, nullptr), name, flags, out);
    return 0;
  });
}

// Ends with any outcome but a failure of the wait itself.
VQRESULT wait(VQHANDLE handle) {
  return guarded([&]() -> VQRESULT {
    if (WaitForSingleObject(record_of(handle).native(), INFINITE) == WAIT_FAILED) vq::core::throw_last_error();
    return 0;
  });
}

// Every outcome other than signalled counts as the time-out (0xFFFFFFFF is INFINITE).
VQRESULT timed_wait(VQHANDLE handle, uint32_t milliseconds, VQRESULT otherwise) {
  return guarded([&]() -> VQRESULT {
    return WaitForSingleObject(record_of(handle).native(), milliseconds) == WAIT_OBJECT_0 ? 0 : otherwise;
  });
}

template <BOOL (*Operation)(HANDLE)>
VQRESULT apply(VQHANDLE handle) {
  return guarded([&]() -> VQRESULT {
    if (!Operation(record_of(handle).native())) vq::core::throw_last_error();
    return 0;
  });
}

VQRESULT destroy(VQHANDLE handle) {
  return guarded([&] { return vq::core::destroy_record(handle); });
}

}  // namespace

VQRESULT VQEventCreate(const char* name, uint32_t flags, VQHANDLE* event) { return create(name, flags, event); }
VQRESULT VQEventWait(VQHANDLE event) { return wait(event); }
VQRESULT VQEventTimedWait(VQHANDLE event, uint32_t milliseconds) {
  return timed_wait(event, milliseconds, VQ_E_TIMEOUT);
}
VQRESULT VQEventSignal(VQHANDLE event) { return apply<PulseEvent>(event); }
VQRESULT VQEventDestroy(VQHANDLE event) { return destroy(event); }

VQRESULT VQGateCreate(const char* name, uint32_t flags, VQHANDLE* gate) { return create(name, flags, gate); }
VQRESULT VQGateWait(VQHANDLE gate) { return wait(gate); }
VQRESULT VQGateTimedWait(VQHANDLE gate, uint32_t milliseconds) { return timed_wait(gate, milliseconds, VQ_E_TIMEOUT); }
// A timed wait of 0 that reports E_FAIL instead of the time-out.
VQRESULT VQGateTryWait(VQHANDLE gate) { return timed_wait(gate, 0, E_FAIL); }
VQRESULT VQGateOpen(VQHANDLE gate) { return apply<SetEvent>(gate); }
VQRESULT VQGateClose(VQHANDLE gate) { return apply<ResetEvent>(gate); }
VQRESULT VQGateDestroy(VQHANDLE gate) { return destroy(gate); }
