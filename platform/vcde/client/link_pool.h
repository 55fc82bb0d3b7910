// LinkPool: the client process's connections to the engine, one per calling thread.
//
// A thread keeps its link for its whole life, so requests of several threads reach the
// engine at once; when the thread ends, its link goes back to the pool for the next
// thread rather than closing, so the engine does not end the process's sessions
// (which it does when a process's last connection closes) merely because a thread
// ended. dropIdle() closes the links no thread holds. Thread-safe: a mutex guards the
// idle list; a thread's own link is its own. Never blocks beyond the mutex.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/vcde/client/engine_link.h"

namespace vcde::client {

class LinkPool {
 public:
  // The process's pool (never destroyed: threads give links back until the very end).
  static LinkPool& instance();

  // The calling thread's link slot, filled from the idle links when empty; still
  // empty when none is idle (the caller connects then).
  std::unique_ptr<EngineLink>& threadLink();
  // Closes the idle links.
  void dropIdle();

  // This process's id without a system call per request (refreshed in a fork's child).
  static pid_t currentProcess();

 private:
  friend struct ThreadLease;
  std::unique_ptr<EngineLink> takeIdle();
  void giveBack(std::unique_ptr<EngineLink> link);

  std::mutex mutex_;
  std::vector<std::unique_ptr<EngineLink>> idle_;  // guarded by mutex_
};

}  // namespace vcde::client
