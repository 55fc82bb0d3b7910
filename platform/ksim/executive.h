// Fast mutexes, executive resources, critical regions and raised statuses.
//
// A fast mutex raises to APC_LEVEL while held and is not recursive (a second acquire by
// its owner is recorded by the verifier and ignored). An executive resource is held
// exclusively (recursive) or shared; its callers must be inside a critical region
// (KeEnterCriticalRegion), else the verifier records the acquire. Both may block and
// are recorded by the verifier at DISPATCH_LEVEL.
//
// ExRaiseStatus throws ksim::RaisedStatus: a guarded block is a C++ try.
#pragma once

#include "platform/ksim/core/raised_status.h"
#include "platform/ksim/dispatcher.h"
#include "platform/ksim/kernel_types.h"

struct FAST_MUTEX {
  LONG Count;  // 1 free, 0 held, below 0 held with waiters
  PVOID Owner;
  ULONG Contention;
  KEVENT Event;  // hands the mutex to one waiter
  ULONG OldIrql;
};
using PFAST_MUTEX = FAST_MUTEX*;

KSIM_API void ExInitializeFastMutex(PFAST_MUTEX mutex);
KSIM_API void ExAcquireFastMutex(PFAST_MUTEX mutex);
KSIM_API void ExReleaseFastMutex(PFAST_MUTEX mutex);

// The state lives in the kernel; the record only names it. Initialise before use and
// delete when done (a resource deleted while held or waited for is recorded).
struct ERESOURCE {
  PVOID KernelState;
};
using PERESOURCE = ERESOURCE*;

KSIM_API NTSTATUS ExInitializeResourceLite(PERESOURCE resource);
KSIM_API NTSTATUS ExDeleteResourceLite(PERESOURCE resource);
// Each answers TRUE once the caller holds the resource; with `wait` FALSE, FALSE when
// it cannot be had at once. Exclusive access is recursive, and its holder may also
// acquire shared (counted as exclusive). A plain shared acquire waits behind queued
// exclusive waiters; ExAcquireSharedStarveExclusive is granted past them whenever no
// thread holds the resource exclusively.
KSIM_API BOOLEAN ExAcquireResourceExclusiveLite(PERESOURCE resource, BOOLEAN wait);
KSIM_API BOOLEAN ExAcquireResourceSharedLite(PERESOURCE resource, BOOLEAN wait);
KSIM_API BOOLEAN ExAcquireSharedStarveExclusive(PERESOURCE resource, BOOLEAN wait);
// Releases one acquisition of the caller's; a release without one is recorded.
KSIM_API void ExReleaseResourceLite(PERESOURCE resource);

KSIM_API void KeEnterCriticalRegion();
KSIM_API void KeLeaveCriticalRegion();

KSIM_API void ExRaiseStatus(NTSTATUS status) __attribute__((noreturn));
