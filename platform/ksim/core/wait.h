// The kernel's wait queues and what every wait shares: dispatcher object types,
// timeout decoding and the checks a blocking call makes. The queue of an object is a
// singly linked FIFO of wait blocks; all of it is guarded by the dispatcher lock.
#pragma once

#include <optional>

#include "platform/ksim/core/ksim_thread.h"
#include "platform/ksim/dispatcher.h"

namespace ksim {

struct KernelContext;

// DISPATCHER_HEADER.Type of each object; 0 is never one.
enum DispatcherType : UCHAR {
  kNotificationEventObject = 1,
  kSynchronizationEventObject = 2,
  kMutexObject = 3,
  kThreadObject = 4,
};

namespace wait_list {
void Append(KsimWaitBlock** list, KsimWaitBlock* block);
void Remove(KsimWaitBlock** list, KsimWaitBlock* block);
}  // namespace wait_list

// A kernel timeout as a wait takes it: none waits without limit, 0 polls, else 100 ns
// from now. An absolute timeout is recorded and taken as a poll.
std::optional<int64_t> DecodeTimeout(KernelContext& kernel, const LARGE_INTEGER* timeout, const char* call);
// Records a call that may block (timeout other than 0) at DISPATCH_LEVEL.
void CheckMayBlock(KernelContext& kernel, const KsimThread* thread, std::optional<int64_t> timeout, const char* call);

}  // namespace ksim
