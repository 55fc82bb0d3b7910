/*
 * Runs a procedure on a detached thread and keeps a mutex-guarded count of the workers that have
 * not ended. AfxBeginThread raises the count before the thread exists, run lowers it as its last
 * step, and whoever brings it to zero wakes the waiters. A detached thread cannot be joined, so
 * this count is what a waiter has to go by.
 */
#include "platform/mfc/worker_thread.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Workers {
  std::mutex mutex;
  std::condition_variable none_left;
  int live = 0;  // guarded by mutex
};

Workers& workers() {
  static Workers* w = new Workers;  // never destroyed: a worker may end during exit
  return *w;
}

void run(CWinThread* self, AFX_THREADPROC proc, LPVOID parameter) {
  try {
    proc(parameter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vqmfc: a worker thread ended by an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vqmfc: a worker thread ended by a non-standard exception\n");
  }
  // Deleted before the count drops, so a waiter that sees zero knows this object is gone too.
  delete self;
  Workers& w = workers();
  std::lock_guard lock(w.mutex);
  if (--w.live == 0) w.none_left.notify_all();
}

}  // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter, int, UINT, DWORD, LPSECURITY_ATTRIBUTES) {
  if (!proc) return nullptr;
  Workers& w = workers();
  {
    std::lock_guard lock(w.mutex);
    // Counted before the start: a quick worker would otherwise take the count from 0 to -1, and a
    // waiter could find zero with a worker about to run.
    ++w.live;
  }
  auto* self = new CWinThread;
  try {
    std::thread(run, self, proc, parameter).detach();
  } catch (const std::system_error&) {
    delete self;
    std::lock_guard lock(w.mutex);
    if (--w.live == 0) w.none_left.notify_all();
    return nullptr;
  }
  // A quick worker may have deleted self by now, so the pointer must not be followed.
  return self;
}

namespace vqmfc {

int live_worker_threads() {
  Workers& w = workers();
  std::lock_guard lock(w.mutex);
  return w.live;
}

bool wait_for_worker_threads(std::chrono::milliseconds timeout) {
  Workers& w = workers();
  std::unique_lock lock(w.mutex);
  return w.none_left.wait_for(lock, timeout, [&] { return w.live == 0; });
}

}  // namespace vqmfc
