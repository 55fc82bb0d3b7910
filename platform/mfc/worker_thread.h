// Framework worker threads (AfxBeginThread): a function on a thread of its own,
// behind a catch-all barrier, counted while it runs so that the program can wait for
// its workers, boundedly, before it tears down what they use.
//
// Thread-safe. The CWinThread answered stands for the thread and is deleted when the
// thread ends (as MFC's auto-delete threads are); callers here only test it for null.
#pragma once

#include <chrono>

#include "platform/mfc/afx_types.h"

using AFX_THREADPROC = UINT (*)(LPVOID parameter);

constexpr int THREAD_PRIORITY_NORMAL = 0;

class CWinThread {};

// Starts proc(parameter). Priority and stack size are taken as given (normal, the
// default stack: the only ones asked for); null when the system refuses the thread.
// An exception that leaves proc stops at the barrier and is written to standard error.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, LPSECURITY_ATTRIBUTES security = nullptr);

namespace vqmfc {

// Worker threads started by AfxBeginThread that have not ended yet.
int live_worker_threads();
// Waits until no worker thread runs, at most `timeout`; false when some still run.
bool wait_for_worker_threads(std::chrono::milliseconds timeout);

}  // namespace vqmfc
