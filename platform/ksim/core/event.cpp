/*
 * Keeps an event as an atomic state word plus a list of waiting threads. Setting runs under the
 * clock's lock because it wakes threads from that list; reset, clear and read touch only the state
 * and take no lock. A wait tries the state first and blocks only when a second try under the lock
 * fails too. The public calls first refuse, and record, anything without an event's type.
 */
#include "platform/ksim/core/event.h"

#include <atomic>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/core/wait.h"

namespace ksim {

namespace {

std::atomic_ref<LONG> State(KEVENT* event) { return std::atomic_ref<LONG>(event->Header.SignalState); }

bool IsEvent(const KEVENT* event) {
  return event && (event->Header.Type == kNotificationEventObject || event->Header.Type == kSynchronizationEventObject);
}

// A satisfied wait: a notification event stays set, a synchronization event is reset by
// the one wait it satisfies. Needs no lock: the state rises only under the dispatcher
// lock, when no thread waits.
bool TryTake(KEVENT* event) {
  if (event->Header.Type == kNotificationEventObject) return State(event).load(std::memory_order_acquire) != 0;
  // Only a change from 1 to 0 succeeds, so of two threads racing for one set just one gets it.
  LONG expected = 1;
  return State(event).compare_exchange_strong(expected, 0, std::memory_order_acquire, std::memory_order_relaxed);
}

// True means the call has been recorded and the caller must return without touching the event.
bool Refuse(const KEVENT* event, const char* call) {
  if (IsEvent(event)) return false;
  Kernel().verifier.Record(ViolationKind::kWait, std::string(call) + " of what is not an initialised event");
  return true;
}

}  // namespace

LONG SignalEvent(VirtualClock& clock, KEVENT* event) {
  const LONG before = State(event).load(std::memory_order_relaxed);
  // A notification event is raised before its waiters wake; the loop relies on Wake taking each
  // off the list. A synchronization event with waiters passes the set straight to the first, so
  // its state stays 0 and no newcomer can take it.
  if (event->Header.Type == kNotificationEventObject) {
    State(event).store(1, std::memory_order_release);
    while (event->Header.WaitListHead) clock.Wake(event->Header.WaitListHead->thread, STATUS_SUCCESS);
  } else if (event->Header.WaitListHead) {
    clock.Wake(event->Header.WaitListHead->thread, STATUS_SUCCESS);  // the event stays reset
  } else {
    State(event).store(1, std::memory_order_release);
  }
  return before;
}

NTSTATUS WaitForEvent(KernelContext& kernel, KsimThread* thread, KEVENT* event, std::optional<int64_t> timeout,
                      const char* kind) {
  if (TryTake(event)) return STATUS_SUCCESS;
  if (timeout && *timeout == 0) return STATUS_TIMEOUT;
  std::unique_lock held(kernel.clock.lock());
  // A set may have arrived between the first try and the lock. It found no waiter to wake, so
  // without this second try the thread would block on an event already set.
  if (TryTake(event)) return STATUS_SUCCESS;
  return kernel.clock.Block(std::move(held), thread, &event->Header.WaitListHead, event, kind, timeout);
}

}  // namespace ksim

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  // Any type other than NotificationEvent becomes a synchronization event, and any non-zero state
  // is stored as 1.
  const UCHAR kind = type == NotificationEvent ? ksim::kNotificationEventObject : ksim::kSynchronizationEventObject;
  *event = KEVENT{{kind, {}, state ? 1 : 0, nullptr}};
}

LONG KeSetEvent(PKEVENT event, KPRIORITY, BOOLEAN) {
  if (ksim::Refuse(event, "KeSetEvent")) return 0;
  ksim::KernelContext& kernel = ksim::Kernel();
  std::lock_guard guard(kernel.clock.lock());
  return ksim::SignalEvent(kernel.clock, event);
}

LONG KeResetEvent(PKEVENT event) {
  if (ksim::Refuse(event, "KeResetEvent")) return 0;
  // Lowering the state ends no wait, so the list and its lock are not needed; the exchange reads
  // the old state and resets it in one step.
  return ksim::State(event).exchange(0, std::memory_order_acq_rel);
}

void KeClearEvent(PKEVENT event) {
  if (ksim::Refuse(event, "KeClearEvent")) return;
  ksim::State(event).store(0, std::memory_order_relaxed);
}

LONG KeReadStateEvent(PKEVENT event) {
  if (ksim::Refuse(event, "KeReadStateEvent")) return 0;
  return ksim::State(event).load(std::memory_order_acquire);
}
