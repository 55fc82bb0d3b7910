// Threads of the stand-in: CreateThread, exit codes, thread identity, Sleep.
//
// Owned by the sync group. A thread is identified by its Linux thread id (gettid()),
// never 0. Every stand-in thread runs detached: its handle only observes it, so a
// thread whose handles are all closed runs on, and a handle stays waitable (and its
// exit code readable) after the thread has ended. The thread entry runs behind a
// catch-all barrier: a C++ exception that leaves it ends the thread with exit code
// kThreadExceptionExitCode instead of ending the process.
// Thread-safe. Sleep and waits on a thread handle block; the other calls do not.
#pragma once

#include "platform/win32/win_types.h"  // STILL_ACTIVE, CREATE_SUSPENDED, the pseudo-handles

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// CreateThread flag: the stack size is a reservation (both forms mean the same here).
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;

// Starts `start(parameter)` on a new thread. `stack_size` 0 takes the default (8 MiB);
// a larger size is honoured, a smaller one rounds up to the default. `thread_id` may be
// null. NULL with ERROR_INVALID_PARAMETER for a null entry, ERROR_NOT_SUPPORTED for
// CREATE_SUSPENDED (nothing here resumes threads), ERROR_NOT_ENOUGH_MEMORY when the
// system refuses the thread.
VQWIN_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                              LPVOID parameter, DWORD creation_flags, LPDWORD thread_id);

// STILL_ACTIVE while the thread runs, then the value its entry returned.
VQWIN_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);

// gettid() of the calling thread.
VQWIN_API DWORD GetCurrentThreadId();

// The pseudo-handle (HANDLE)-2 that names the calling thread; it needs no closing.
VQWIN_API HANDLE GetCurrentThread();

// Suspends the calling thread; 0 yields the processor, INFINITE never returns.
VQWIN_API void Sleep(DWORD milliseconds);

namespace vqwin {

// Exit code of a thread whose entry let a C++ exception out (Windows' code for an
// unhandled C++ exception).
constexpr DWORD kThreadExceptionExitCode = 0xE06D7363;

// The calling thread's gettid(), cached per thread (and refreshed in a forked child).
// For the stand-in's own locks, which read it on every enter and leave: inline, on an
// initial-exec TLS slot, hidden (usable inside libvqwin only).
extern __thread DWORD cached_thread_id __attribute__((visibility("hidden"), tls_model("initial-exec")));
__attribute__((visibility("hidden"))) DWORD load_thread_id();
inline DWORD current_thread_id() {
  DWORD id = cached_thread_id;
  return id != 0 ? id : load_thread_id();
}

}  // namespace vqwin
