/*
 * Gives a host thread that calls the kernel its KsimThread record and retires the record when the
 * thread is done. CurrentThread answers from a thread-local slot, and adopts the host thread when
 * that slot is empty or left over from an earlier machine. A record goes through Create, Attach
 * and End; End hands over to Finish, which signals the thread object, wakes its waiters and tells
 * the clock. Where the registry's lock_ and the clock's dispatcher lock are held together, lock_
 * is taken first.
 */
#include "platform/ksim/core/ksim_thread.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/core/kernel_mutex.h"
#include "platform/ksim/core/wait.h"
#include "platform/ksim/executive.h"

namespace ksim {

namespace {

struct ThreadSlot {
  KsimThread* thread;
  uint64_t generation;
};

// Read by every kernel call: a plain initial-exec slot, no initialisation guard.
constinit thread_local ThreadSlot current_slot __attribute__((tls_model("initial-exec"))) = {nullptr, 0};

// Ends an adopted host thread's kernel thread when the host thread exits, if its
// machine still runs.
struct ExitHook {
  KsimThread* thread = nullptr;
  uint64_t generation = 0;
  // MachineLock keeps ~Machine from destroying the kernel between the generation test and End. A
  // record from an earlier machine is already freed, so the pointer may be used only when the
  // generations match.
  ~ExitHook() {
    if (!thread) return;
    std::lock_guard guard(MachineLock());
    KernelContext* kernel = RunningKernel();
    if (kernel && kernel->generation == generation) kernel->threads.End(thread);
  }
};

}  // namespace

KsimThread::KsimThread(uint32_t thread_index, std::string thread_name, const Process* thread_process,
                       bool system_thread, int home_vcpu, uint64_t chaos_seed)
    : index(thread_index),
      name(std::move(thread_name)),
      process(thread_process),
      system(system_thread),
      home(home_vcpu),
      chaos(chaos_seed) {
  // Finish reaches a waiting thread through its queued wait block, so the block must point back to
  // its owner. The thread object holds the same address, which is why a record can be neither
  // copied nor assigned.
  wait.thread = this;
  object_.header.kind = ObjectKind::kThread;
  object_.body.Header = DISPATCHER_HEADER{kThreadObject, {}, 0, nullptr};
  object_.body.thread = this;
}

std::string KsimThread::Describe() const { return "thread " + std::to_string(index) + " \"" + name + "\""; }

KsimThread* CurrentThread() {
  const ThreadSlot slot = current_slot;
  // The generation catches a host thread that outlives a machine: a slot filled under generation 1
  // no longer matches under generation 2, so the freed record is not touched and the thread is
  // adopted anew.
  if (slot.thread && slot.generation == RunningGeneration()) return slot.thread;
  return Kernel().threads.AdoptCurrentHostThread();
}

KsimThread* CurrentThreadIfRegistered() {
  const ThreadSlot slot = current_slot;
  return slot.thread && slot.generation == RunningGeneration() ? slot.thread : nullptr;
}

ThreadRegistry::~ThreadRegistry() = default;

KsimThread* ThreadRegistry::Create(std::string name, const Process* process, bool system) {
  KsimThread* thread;
  {
    std::lock_guard guard(lock_);
    const auto index = static_cast<uint32_t>(threads_.size() + 1);
    const MachineProfile& profile = kernel_.profile;
    // Indexes start at 1, so with 2 processors threads 1, 2 and 3 get homes 0, 1 and 0. The index
    // also spreads the profile's one seed into a different seed per thread; without a profile seed
    // it is 0.
    const uint64_t seed = profile.chaos_seed ? *profile.chaos_seed + index * 0x9E3779B97F4A7C15ull : 0;
    threads_.push_back(std::make_unique<KsimThread>(index, std::move(name), process, system,
                                                    static_cast<int>((index - 1) % profile.processors), seed));
    thread = threads_.back().get();
  }
  // The pointer stays good after lock_ is let go: the deque may grow, but it owns the records
  // through unique_ptr and none is removed while the registry lives.
  std::lock_guard guard(kernel_.clock.lock());
  kernel_.clock.Register(thread);
  return thread;
}

void ThreadRegistry::Attach(KsimThread* thread) { current_slot = {thread, kernel_.generation}; }

KsimThread* ThreadRegistry::AdoptCurrentHostThread() {
  KsimThread* thread = Create("host " + std::to_string(gettid()), &kernel_.system_process, false);
  Attach(thread);
  // Built at the host thread's first adoption and destroyed at its exit; a later adoption by
  // another machine only rewrites the two fields.
  static thread_local ExitHook hook;
  hook.thread = thread;
  hook.generation = kernel_.generation;
  return thread;
}

void ThreadRegistry::End(KsimThread* thread) {
  if (thread->irql != PASSIVE_LEVEL) {
    if (kernel_.verifier.checks()) {
      kernel_.verifier.Record(ViolationKind::kIrql,
                              "the thread ended at IRQL " + std::to_string(thread->irql));
    }
    // Done whether or not the verifier checks: a thread that ended at raised IRQL would otherwise
    // keep its virtual processor for good.
    if (thread->vcpu >= 0) kernel_.vcpus.Release(thread);
    thread->irql = PASSIVE_LEVEL;
  }
  Finish(thread);
  if (current_slot.thread == thread) current_slot = {nullptr, 0};
}

void ThreadRegistry::Finish(KsimThread* thread) {
  std::lock_guard guard(kernel_.clock.lock());
  // Makes a second end harmless: the object is signalled and the clock told once.
  if (thread->ended) return;
  if (!thread->mutexes.empty()) {
    kernel_.verifier.Record(ViolationKind::kLock, "the thread ended holding " +
                                                      std::to_string(thread->mutexes.size()) + " kernel mutex(es)");
    AbandonMutexes(kernel_.clock, thread);
  }
  ThreadObject* object = thread->object();
  // Signalled before the queue is drained, all under the dispatcher lock. The loop rereads the
  // head each time, so it relies on Wake taking the woken block off this queue.
  std::atomic_ref(object->Header.SignalState).store(1, std::memory_order_release);
  while (object->Header.WaitListHead) kernel_.clock.Wake(object->Header.WaitListHead->thread, STATUS_SUCCESS);
  thread->ended = true;
  kernel_.clock.Unregister(thread);
}

void ThreadRegistry::RecordEscapedException(const char* what) {
  kernel_.verifier.Record(ViolationKind::kException, std::string("an exception escaped the thread: ") + what);
}

void ThreadRegistry::ReapEndedSystemThreads() {
  std::vector<SystemHost> ended;
  {
    std::lock_guard guard(lock_);
    std::lock_guard dispatcher(kernel_.clock.lock());
    for (auto it = system_hosts_.begin(); it != system_hosts_.end();) {
      if (it->thread->ended) {  // past its last kernel call: the join is short
        ended.push_back(std::move(*it));
        it = system_hosts_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined after both locks are released, so other threads' kernel calls do not wait for a host
  // thread to exit.
  for (SystemHost& host : ended) host.host.join();
}

void ThreadRegistry::JoinSystemThreads() {
  std::vector<SystemHost> hosts;
  {
    std::lock_guard guard(lock_);
    // Moved out so that lock_ is free during the wait: a system thread on its way out may still
    // need it, for instance to create a thread.
    hosts = std::move(system_hosts_);
  }
  // A thread on its way out gets a moment; one that still runs after it would run on in
  // a machine that is gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline is real time and shared by the whole list: if the first thread takes 9 s, the
  // rest have 1 s left. A thread that has already ended is joined even past it.
  for (SystemHost& host : hosts) {
    while (!Ended(host.thread)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "ksim: the machine ends while system %s still runs\n", host.thread->Describe().c_str());
        std::abort();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host.host.join();
  }
}

int ThreadRegistry::RunningSystemThreads(uint32_t creator) {
  std::lock_guard guard(lock_);
  std::lock_guard dispatcher(kernel_.clock.lock());
  int running = 0;
  for (const SystemHost& host : system_hosts_) {
    if (host.thread->creator == creator && !host.thread->ended) ++running;
  }
  return running;
}

bool ThreadRegistry::Ended(KsimThread* thread) {
  // Finish sets the plain bool under this lock, so a read without it would be a data race.
  std::lock_guard dispatcher(kernel_.clock.lock());
  return thread->ended;
}

}  // namespace ksim

// Regions nest by counting. Only the thread itself touches its count, so no lock is needed.
void KeEnterCriticalRegion() { ++ksim::CurrentThread()->critical_regions; }

void KeLeaveCriticalRegion() {
  ksim::KsimThread* thread = ksim::CurrentThread();
  // The count stays at 0 after an unmatched leave, so the next enter still brings it to 1.
  if (thread->critical_regions == 0) {
    ksim::Kernel().verifier.Record(ksim::ViolationKind::kLock, "KeLeaveCriticalRegion outside a critical region");
    return;
  }
  --thread->critical_regions;
}
