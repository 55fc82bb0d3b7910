// Kernel events, as the other waits of the kernel use them too (fast mutexes hand over
// through one).
#pragma once

#include <optional>

#include "platform/ksim/core/ksim_thread.h"
#include "platform/ksim/dispatcher.h"

namespace ksim {

class VirtualClock;
struct KernelContext;

// With the dispatcher lock held: sets `event`, ending the waits it satisfies; answers
// the state before.
LONG SignalEvent(VirtualClock& clock, KEVENT* event);
// `thread` (the caller) waits for `event` (a `kind`, for reports); the checks of the
// public wait are the caller's.
NTSTATUS WaitForEvent(KernelContext& kernel, KsimThread* thread, KEVENT* event, std::optional<int64_t> timeout,
                      const char* kind);

}  // namespace ksim
