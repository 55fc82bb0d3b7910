// Threads of the core runtime: start a thread on an entry function and let it run on
// without its handle.
//
// A thread's handle is the stand-in's thread HANDLE (waitable, its exit code readable
// with GetExitCodeThread); the caller owns it until VQThreadDetach. The thread's
// identifier is its Linux thread id. The entry runs behind a catch-all barrier: an
// exception that leaves it ends the thread with exit code E_FAIL (thread cancellation
// still unwinds). Thread-safe; no call blocks.
#pragma once

#include "core/vq_core.h"

// A thread's work: takes the argument given to VQThreadCreate, answers the thread's
// exit code.
using VQThreadEntry = VQRESULT (*)(void* argument);

// Starts entry(argument) on a new thread. `name` (may be null) is not used; `flags`
// are CreateThread's creation flags, 0 in every use (a thread cannot start
// suspended: E_FAIL). *thread is VQ_NO_HANDLE on failure; thread_id may be null.
// E_INVALIDARG for a null entry or a null handle pointer, E_FAIL when the system
// refuses another thread.
VQCORE_API VQRESULT VQThreadCreate(VQThreadEntry entry, void* argument, const char* name, uint32_t flags,
                                   VQHANDLE* thread, uint32_t* thread_id);

// Gives the handle back; the thread runs on. E_HANDLE for VQ_NO_HANDLE and null.
VQCORE_API VQRESULT VQThreadDetach(VQHANDLE thread);
