// Kernel threads: the kernel's record of every host thread that calls it.
//
// A host thread becomes a kernel thread at its first kernel call that needs one
// (adopted), or is made one before it starts (system threads, the tests' helper
// threads), so the virtual clock counts it from the start. The record holds the
// thread's IRQL, its virtual processor, its critical regions and pool owner (touched
// only by the thread itself), its wait block and owned mutexes (guarded by the
// dispatcher lock), and its thread object, signalled when it ends. Records live until
// the machine ends, so a waker never meets a freed one.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/ksim/core/kernel_object.h"
#include "platform/ksim/core/process.h"
#include "platform/ksim/core/raised_status.h"
#include "platform/ksim/dispatcher.h"
#include "platform/ksim/irql.h"
#include "platform/ksim/spin_lock.h"
#include "platform/ksim/status_values.h"

namespace ksim {
class KsimThread;
struct KernelContext;
}  // namespace ksim

// A thread's wait: the queue entry of the object it waits for and how the wait ends.
// One per thread (a thread waits for one thing at a time); guarded by the dispatcher
// lock.
struct KsimWaitBlock {
  ksim::KsimThread* thread = nullptr;
  KsimWaitBlock* next = nullptr;
  KsimWaitBlock** list = nullptr;   // the queue it is on while it is
  KsimWaitBlock* resuming_next = nullptr;  // threads to let go when the lock is
  NTSTATUS status = STATUS_SUCCESS;  // STATUS_PENDING while it waits
  std::optional<int64_t> deadline;   // virtual time, in 100 ns
  const void* object = nullptr;      // what it waits for, for reports
  const char* kind = "";
  int wish = 0;  // what a resource waiter asks for
};

namespace ksim {

// The body of a thread object. Signal state 1 once the thread has ended.
struct ThreadObject {
  DISPATCHER_HEADER Header;
  KsimThread* thread;
};

class KsimThread {
 public:
  KsimThread(uint32_t index, std::string name, const Process* process, bool system, int home, uint64_t chaos_seed);
  KsimThread(const KsimThread&) = delete;
  KsimThread& operator=(const KsimThread&) = delete;

  // `thread 3 "name"`, for reports.
  std::string Describe() const;
  ThreadObject* object() { return BodyOf(object_); }

  const uint32_t index;  // registration order, from 1
  const std::string name;
  const Process* const process;
  const bool system;

  // The thread's own state.
  KIRQL irql = PASSIVE_LEVEL;
  int vcpu = -1;  // held while at DISPATCH_LEVEL
  int home;
  int critical_regions = 0;
  uint32_t pool_owner = 0;
  uint32_t creator = 0;  // the pool owner (driver) that started a system thread; 0: the kernel
  // Whom the thread's user-mode requests act for while it sends one (null: its process).
  const Process* token = nullptr;
  std::vector<PKSPIN_LOCK> uniprocessor_locks;  // held, kept only on the uniprocessor machine
  std::mt19937_64 chaos;

  // Guarded by the dispatcher lock.
  KsimWaitBlock wait;
  std::vector<PKMUTEX> mutexes;  // kernel mutexes it owns
  bool ended = false;

  // Released once for each ended wait, after the dispatcher lock is let go.
  std::binary_semaphore park{0};

 private:
  ObjectBlock<ThreadObject> object_;
};

// The calling host thread's kernel thread, adopting it at its first call.
KsimThread* CurrentThread();
// The calling host thread's kernel thread if it has one in the running machine.
KsimThread* CurrentThreadIfRegistered();

// Every kernel thread of the machine.
class ThreadRegistry {
 public:
  explicit ThreadRegistry(KernelContext& kernel) : kernel_(kernel) {}
  ~ThreadRegistry();

  // A new kernel thread, counted by the clock from now on; no host thread runs it yet.
  KsimThread* Create(std::string name, const Process* process, bool system);
  // Runs `body` as `thread` on a new host thread owned by the registry (joined when the
  // machine ends); an exception escaping `body` is recorded. Throws when no host thread
  // can be had (the thread is then ended).
  template <class Body>
  void StartSystemThread(KsimThread* thread, Body body) {
    ReapEndedSystemThreads();
    std::lock_guard guard(lock_);
    try {
      system_hosts_.push_back({thread, std::thread([this, thread, body = std::move(body)] { Run(thread, body); })});
    } catch (...) {
      Finish(thread);
      throw;
    }
  }
  // Runs `body` as `thread` on the calling host thread, then ends `thread`.
  template <class Body>
  void Run(KsimThread* thread, const Body& body) {
    Attach(thread);
    RunGuarded(body);
    End(thread);
  }

  // The calling host thread becomes `thread` / stops being it, ending it.
  void Attach(KsimThread* thread);
  void End(KsimThread* thread);
  // The dispatcher side of an end: thread object signalled, mutexes abandoned, the
  // clock told. End's last step; alone, for a thread no host thread ever ran.
  void Finish(KsimThread* thread);
  KsimThread* AdoptCurrentHostThread();

  // System threads started by `creator` (a driver's pool owner) that have not ended.
  int RunningSystemThreads(uint32_t creator);

  // Waits for every system thread's host thread; reports and aborts when one has not
  // ended within 10 s (the machine cannot end under it).
  void JoinSystemThreads();

 private:
  template <class Body>
  void RunGuarded(const Body& body) {
    try {
      body();
    } catch (const ThreadTermination&) {
    } catch (const std::exception& e) {
      RecordEscapedException(e.what());
    } catch (...) {
      RecordEscapedException("not a standard exception");
    }
  }
  void RecordEscapedException(const char* what);
  void ReapEndedSystemThreads();
  bool Ended(KsimThread* thread);

  struct SystemHost {
    KsimThread* thread;
    std::thread host;
  };

  KernelContext& kernel_;
  std::mutex lock_;
  std::deque<std::unique_ptr<KsimThread>> threads_;  // guarded by lock_
  std::vector<SystemHost> system_hosts_;             // guarded by lock_
};

}  // namespace ksim
