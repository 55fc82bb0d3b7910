// Core synchronisation objects: mutexes (recursive, private to the process),
// semaphores (cross-process with flag 2), events, gates and reader/writer locks.
//
// Handles are opaque; every creating call stores VQ_NO_HANDLE first. The handles
// VQ_NO_HANDLE and null answer E_HANDLE; a destroy call with a null handle does
// nothing. Every entry point may be called from any thread; waits block.
#pragma once

#include "core/vq_core.h"

// Mutex creation flags.
constexpr uint32_t VQ_MUTEX_MARK = 0x10;        // recorded mark, read by diagnostics
constexpr uint32_t VQ_MUTEX_SPIN = 0x10000;     // spin 4000 times before sleeping
// Semaphore creation flag: the semaphore is named "SEM:" + name and reaches other
// processes of the user and the stand-in machine.
constexpr uint32_t VQ_SEMAPHORE_CROSS_PROCESS = 2;

VQCORE_API VQRESULT VQMutexCreate(const char* name, uint32_t flags, VQHANDLE* mutex);
VQCORE_API VQRESULT VQMutexAcquire(VQHANDLE mutex);
VQCORE_API VQRESULT VQMutexTryAcquire(VQHANDLE mutex);
VQCORE_API VQRESULT VQMutexRelease(VQHANDLE mutex);
// Drops one reference; answers the references left (0 when destroyed) or a failure.
VQCORE_API VQRESULT VQMutexDestroy(VQHANDLE mutex);

VQCORE_API VQRESULT VQSemaphoreCreate(int32_t initial, const char* name, uint32_t flags, VQHANDLE* semaphore);
VQCORE_API VQRESULT VQSemaphorePost(VQHANDLE semaphore);
VQCORE_API VQRESULT VQSemaphoreWait(VQHANDLE semaphore);
VQCORE_API VQRESULT VQSemaphoreTryWait(VQHANDLE semaphore);
VQCORE_API VQRESULT VQSemaphoreGetValue(VQHANDLE semaphore, int32_t* value);
VQCORE_API VQRESULT VQSemaphoreDestroy(VQHANDLE semaphore);

VQCORE_API VQRESULT VQEventCreate(const char* name, uint32_t flags, VQHANDLE* event);
VQCORE_API VQRESULT VQEventWait(VQHANDLE event);
VQCORE_API VQRESULT VQEventTimedWait(VQHANDLE event, uint32_t milliseconds);
VQCORE_API VQRESULT VQEventSignal(VQHANDLE event);
VQCORE_API VQRESULT VQEventDestroy(VQHANDLE event);

VQCORE_API VQRESULT VQGateCreate(const char* name, uint32_t flags, VQHANDLE* gate);
VQCORE_API VQRESULT VQGateWait(VQHANDLE gate);
VQCORE_API VQRESULT VQGateTimedWait(VQHANDLE gate, uint32_t milliseconds);
VQCORE_API VQRESULT VQGateTryWait(VQHANDLE gate);
VQCORE_API VQRESULT VQGateOpen(VQHANDLE gate);
VQCORE_API VQRESULT VQGateClose(VQHANDLE gate);
VQCORE_API VQRESULT VQGateDestroy(VQHANDLE gate);

VQCORE_API VQRESULT VQRWLockCreate(const char* name, uint32_t flags, VQHANDLE* lock);
VQCORE_API VQRESULT VQRWLockAcquireRead(VQHANDLE lock);
VQCORE_API VQRESULT VQRWLockAcquireWrite(VQHANDLE lock);
VQCORE_API VQRESULT VQRWLockTryAcquireRead(VQHANDLE lock);
VQCORE_API VQRESULT VQRWLockTryAcquireWrite(VQHANDLE lock);
VQCORE_API VQRESULT VQRWLockReleaseRead(VQHANDLE lock);
VQCORE_API VQRESULT VQRWLockReleaseWrite(VQHANDLE lock);
VQCORE_API VQRESULT VQRWLockDestroy(VQHANDLE lock);
