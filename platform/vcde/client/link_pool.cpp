#include "platform/vcde/client/link_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace vcde::client {

// A thread's hold on one link, given back to the pool when the thread ends.
struct ThreadLease {
  std::unique_ptr<EngineLink> link;
  ~ThreadLease() {
    if (link) LinkPool::instance().giveBack(std::move(link));
  }
};

namespace {

thread_local ThreadLease t_lease;
std::atomic<pid_t> g_process{0};

void refreshProcess() { g_process.store(::getpid(), std::memory_order_relaxed); }

}  // namespace

LinkPool& LinkPool::instance() {
  static LinkPool* pool = [] {
    refreshProcess();
    pthread_atfork(nullptr, nullptr, refreshProcess);
    return new LinkPool;
  }();
  return *pool;
}

pid_t LinkPool::currentProcess() {
  instance();
  return g_process.load(std::memory_order_relaxed);
}

std::unique_ptr<EngineLink>& LinkPool::threadLink() {
  if (!t_lease.link) t_lease.link = takeIdle();
  return t_lease.link;
}

void LinkPool::dropIdle() {
  std::vector<std::unique_ptr<EngineLink>> gone;
  std::lock_guard lock(mutex_);
  gone.swap(idle_);
}

std::unique_ptr<EngineLink> LinkPool::takeIdle() {
  std::lock_guard lock(mutex_);
  pid_t self = currentProcess();
  while (!idle_.empty()) {
    std::unique_ptr<EngineLink> link = std::move(idle_.back());
    idle_.pop_back();
    // A link inherited across fork() is the parent's: the engine would take this
    // process's requests for the parent's.
    if (link->belongsTo(self)) return link;
  }
  return nullptr;
}

void LinkPool::giveBack(std::unique_ptr<EngineLink> link) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(link));
}

}  // namespace vcde::client
