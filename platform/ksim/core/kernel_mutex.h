// Kernel mutexes, as waits and ending threads reach them.
#pragma once

#include <optional>

#include "platform/ksim/core/ksim_thread.h"
#include "platform/ksim/dispatcher.h"

namespace ksim {

class VirtualClock;
struct KernelContext;

// `thread` (the caller) waits to own `mutex`, or owns it once more.
NTSTATUS WaitForMutex(KernelContext& kernel, KsimThread* thread, KMUTEX* mutex, std::optional<int64_t> timeout);
// With the dispatcher lock held: gives up every mutex `thread` owns, each to its next
// waiter as abandoned.
void AbandonMutexes(VirtualClock& clock, KsimThread* thread);

}  // namespace ksim
