// Threads of the stand-in: CreateThread, exit codes, thread identity, Sleep, calls
// queued to a thread (QueueUserAPC), priorities and duplicated handles.
//
// Owned by the sync group. A thread is identified by its Linux thread id (gettid()),
// never 0. Every stand-in thread runs detached: its handle only observes it, so a
// thread whose handles are all closed runs on, and a handle stays waitable (and its
// exit code readable) after the thread has ended. The thread entry runs behind a
// catch-all barrier: a C++ exception that leaves it ends the thread with exit code
// kThreadExceptionExitCode instead of ending the process.
// A call queued to a thread runs only inside an alertable wait of that thread (SleepEx,
// WaitForSingleObjectEx, WaitForMultipleObjectsEx), in queue order, on that thread.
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

using PAPCFUNC = void (*)(ULONG_PTR parameter);

// Queues `call(parameter)` to the thread (a handle from CreateThread or DuplicateHandle,
// or GetCurrentThread()); nonzero on success, 0 with ERROR_INVALID_PARAMETER (null
// call) or ERROR_INVALID_HANDLE.
VQWIN_API DWORD QueueUserAPC(PAPCFUNC call, HANDLE thread, ULONG_PTR parameter);

// Sleep; when `alertable`, ends early with WAIT_IO_COMPLETION (waits.h) once the calls
// queued to the thread have run. 0 when the time passed.
VQWIN_API DWORD SleepEx(DWORD milliseconds, BOOL alertable);

constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

// A new handle, in this process, to the object of `source` of this process (both
// process handles GetCurrentProcess(), else ERROR_NOT_SUPPORTED). GetCurrentThread()
// gives a real handle of the calling thread, which other threads can use. With
// DUPLICATE_CLOSE_SOURCE the source is closed. Access and inheritance are ignored.
VQWIN_API BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                               DWORD desired_access, BOOL inherit_handle, DWORD options);

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// THREAD_PRIORITY_IDLE runs the thread under SCHED_IDLE; the other priorities are only
// recorded (raising one needs privileges). Leaving idle asks for the normal policy
// again, which the system may refuse to an unprivileged thread: it stays idle then.
// FALSE with ERROR_INVALID_HANDLE, or ERROR_ACCESS_DENIED when the system refuses.
VQWIN_API BOOL SetThreadPriority(HANDLE thread, int priority);
// The priority last set; THREAD_PRIORITY_ERROR_RETURN with ERROR_INVALID_HANDLE.
VQWIN_API int GetThreadPriority(HANDLE thread);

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

// The calling thread's eventfd, written when a call is queued to it (and by the objects
// a wait on several watches); the waits of waits.cpp poll it.
int thread_wake_fd();
// Runs the calls queued to the calling thread, in order; true when one ran.
bool run_queued_calls();

}  // namespace vqwin
