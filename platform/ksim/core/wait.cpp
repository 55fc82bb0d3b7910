/*
 * Carries out single-object waits and timed delays. Both entry points decode the timeout first,
 * then run the IRQL check, and only then look at the object or sleep. A wait is routed by the type
 * byte in the object's header: events and mutexes go to their own wait functions, while thread
 * objects are handled here.
 */
#include "platform/ksim/core/wait.h"

#include <atomic>
#include <string>
#include <thread>

#include "platform/ksim/core/event.h"
#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/core/kernel_mutex.h"

namespace ksim {

namespace wait_list {

// Walks the links rather than the blocks, so an empty list needs no special case. The block must
// not be queued already, since its next pointer is overwritten.
void Append(KsimWaitBlock** list, KsimWaitBlock* block) {
  block->next = nullptr;
  while (*list) list = &(*list)->next;
  *list = block;
}

// Matches by address; a block that is not in the list leaves it unchanged.
void Remove(KsimWaitBlock** list, KsimWaitBlock* block) {
  for (; *list; list = &(*list)->next) {
    if (*list == block) {
      *list = block->next;
      block->next = nullptr;
      return;
    }
  }
}

}  // namespace wait_list

std::optional<int64_t> DecodeTimeout(KernelContext& kernel, const LARGE_INTEGER* timeout, const char* call) {
  if (!timeout) return std::nullopt;
  if (timeout->QuadPart > 0) {
    kernel.verifier.Record(ViolationKind::kWait, std::string(call) + " with an absolute time-out");
    return 0;
  }
  // Relative timeouts are negative, so -10000 becomes 10000 units, which is 1 ms, and 0 stays a
  // poll.
  return -timeout->QuadPart;
}

// Runs before the object is looked at, so a wait that would be satisfied at once is recorded too.
// It only records; the caller carries on.
void CheckMayBlock(KernelContext& kernel, const KsimThread* thread, std::optional<int64_t> timeout, const char* call) {
  if (thread->irql >= DISPATCH_LEVEL && (!timeout || *timeout != 0) && kernel.verifier.checks()) {
    kernel.verifier.Record(ViolationKind::kIrql, std::string(call) + " that may block at DISPATCH_LEVEL");
  }
}

namespace {

NTSTATUS WaitForThreadEnd(KernelContext& kernel, KsimThread* thread, ThreadObject* object,
                          std::optional<int64_t> timeout) {
  std::atomic_ref<LONG> ended(object->Header.SignalState);
  if (ended.load(std::memory_order_acquire)) return STATUS_SUCCESS;
  if (timeout && *timeout == 0) return STATUS_TIMEOUT;
  std::unique_lock held(kernel.clock.lock());
  // The thread may have ended between the first load and taking the lock; blocking without this
  // second look could miss that end.
  if (ended.load(std::memory_order_acquire)) return STATUS_SUCCESS;
  return kernel.clock.Block(std::move(held), thread, &object->Header.WaitListHead, object, "the end of a thread",
                            timeout);
}

}  // namespace

}  // namespace ksim

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  const std::optional<int64_t> ticks = ksim::DecodeTimeout(kernel, timeout, "KeWaitForSingleObject");
  ksim::CheckMayBlock(kernel, thread, ticks, "KeWaitForSingleObject");
  auto* header = static_cast<DISPATCHER_HEADER*>(object);
  // A null object is given type 0 and so shares the refusal of a zero-filled one.
  switch (header ? header->Type : 0) {
    case ksim::kNotificationEventObject:
      return ksim::WaitForEvent(kernel, thread, static_cast<KEVENT*>(object), ticks, "notification event");
    case ksim::kSynchronizationEventObject:
      return ksim::WaitForEvent(kernel, thread, static_cast<KEVENT*>(object), ticks, "synchronization event");
    case ksim::kMutexObject:
      return ksim::WaitForMutex(kernel, thread, static_cast<KMUTEX*>(object), ticks);
    case ksim::kThreadObject:
      return ksim::WaitForThreadEnd(kernel, thread, static_cast<ksim::ThreadObject*>(object), ticks);
    default:
      kernel.verifier.Record(ksim::ViolationKind::kWait,
                             "KeWaitForSingleObject on what is not an initialised event, mutex or thread");
      return STATUS_INVALID_PARAMETER;
  }
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  const std::optional<int64_t> ticks = ksim::DecodeTimeout(kernel, interval, "KeDelayExecutionThread");
  ksim::CheckMayBlock(kernel, thread, ticks, "KeDelayExecutionThread");
  if (!ticks) {
    kernel.verifier.Record(ksim::ViolationKind::kWait, "KeDelayExecutionThread without an interval");
    return STATUS_INVALID_PARAMETER;
  }
  // A positive interval also arrives here, because decoding turned it into 0.
  if (*ticks == 0) {
    std::this_thread::yield();
    return STATUS_SUCCESS;
  }
  // A delay waits on time alone, so no wait list or object is passed, and Block's result is
  // dropped.
  kernel.clock.Block(std::unique_lock(kernel.clock.lock()), thread, nullptr, nullptr, "a delay to pass", ticks);
  return STATUS_SUCCESS;
}
