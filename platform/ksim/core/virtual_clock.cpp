/*
 * Parks and wakes kernel threads and moves virtual time. Block queues a thread's wait block,
 * counts it as waiting and parks it on its semaphore; Wake takes the block off its list, sets the
 * status and hands it to the lock, which releases the thread after unlocking. Whenever the waiting
 * count reaches the number of registered threads, OnEveryThreadWaiting lets idle waiters go, jumps
 * to the next deadline or reports a deadlock. A watchdog thread covers the case where some thread
 * still runs but nothing moves.
 */
#include "platform/ksim/core/virtual_clock.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/ksim/core/verifier.h"
#include "platform/ksim/core/wait.h"

namespace ksim {

void DispatcherLock::unlock() {
  // Detached while the mutex is still held; once it is released, another thread may start a new
  // list.
  KsimWaitBlock* block = resuming_;
  resuming_ = nullptr;
  mutex_.unlock();
  while (block) {
    KsimWaitBlock* next = block->resuming_next;  // before the thread may wait anew
    block->thread->park.release();
    block = next;
  }
}

void DispatcherLock::ResumeAfterUnlock(KsimWaitBlock* block) {
  block->resuming_next = resuming_;
  resuming_ = block;
}

VirtualClock::VirtualClock(const MachineProfile& profile, Verifier& verifier)
    : virtual_(profile.clock == ClockMode::kVirtual),
      stall_limit_(profile.stall_limit),
      start_(std::chrono::steady_clock::now()),
      verifier_(verifier) {
  // Started in the constructor body, when every member the watchdog reads has been initialized.
  if (virtual_) watchdog_ = std::thread([this] { WatchForStalls(); });
}

VirtualClock::~VirtualClock() { StopWatching(); }

void VirtualClock::StopWatching() {
  {
    std::lock_guard guard(lock_);
    // Set under the lock, so the watchdog cannot miss it between testing the flag and going to
    // sleep. A second call, as from the destructor, finds nothing left to join.
    stopping_ = true;
  }
  stop_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
}

int64_t VirtualClock::Now() const {
  if (virtual_) return now_.load(std::memory_order_acquire);
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_).count();
}

void VirtualClock::Register(KsimThread* thread) {
  threads_.push_back(thread);
  ++progress_;
}

void VirtualClock::Unregister(KsimThread* thread) {
  auto it = std::find(threads_.begin(), threads_.end(), thread);
  if (it == threads_.end()) return;
  threads_.erase(it);
  ++progress_;
  // The leaving thread may have been the last one running: with three registered and two waiting,
  // its removal makes 2 == 2, and nobody else would move time on. The zero test skips an empty
  // machine.
  if (virtual_ && waiting_ == threads_.size() && waiting_ > 0) OnEveryThreadWaiting();
}

NTSTATUS VirtualClock::Block(std::unique_lock<DispatcherLock> held, KsimThread* thread, KsimWaitBlock** list,
                             const void* object, const char* kind, std::optional<int64_t> timeout) {
  KsimWaitBlock& wait = thread->wait;
  wait.status = STATUS_PENDING;
  wait.object = object;
  wait.kind = kind;
  wait.list = list;
  if (list) wait_list::Append(list, &wait);
  ++progress_;
  if (virtual_) {
    wait.deadline = timeout ? std::optional(now_.load(std::memory_order_relaxed) + *timeout) : std::nullopt;
    ++waiting_;
    // The caller itself may be woken here, before it parks. Its release then comes with the unlock
    // below, and the semaphore keeps it, so the acquire passes at once.
    if (waiting_ == threads_.size()) OnEveryThreadWaiting();
    held.unlock();
    thread->park.acquire();
    return wait.status;  // written before the release that let the park pass
  }
  held.unlock();
  if (!timeout) {
    thread->park.acquire();
    return wait.status;
  }
  if (thread->park.try_acquire_for(Duration(*timeout))) return wait.status;
  held.lock();
  // The status, read under the lock again, settles the race: still pending means no Wake came, so
  // the thread takes itself off the list.
  if (wait.status == STATUS_PENDING) {
    if (wait.list) wait_list::Remove(wait.list, &wait);
    wait.list = nullptr;
    wait.status = STATUS_TIMEOUT;
    return STATUS_TIMEOUT;
  }
  // Ended by another thread just as the time ran out: take its release.
  held.unlock();
  // A release left untaken would let this thread's next wait return at once.
  thread->park.acquire();
  return wait.status;
}

void VirtualClock::Wake(KsimThread* thread, NTSTATUS status) {
  KsimWaitBlock& wait = thread->wait;
  // A second Wake must do nothing, or the thread would be counted out of waiting_ twice and
  // released twice.
  if (wait.status != STATUS_PENDING) return;
  if (wait.list) wait_list::Remove(wait.list, &wait);
  wait.list = nullptr;
  wait.status = status;
  if (virtual_) --waiting_;
  ++progress_;
  lock_.ResumeAfterUnlock(&wait);
}

void VirtualClock::OnEveryThreadWaiting() {
  // Idle waiters go before time moves, so RunUntilIdle returns at the current time. Wake unlinks
  // the head, which ends the loop.
  if (idle_waiters_) {
    while (idle_waiters_) Wake(idle_waiters_->thread, STATUS_SUCCESS);
    return;
  }
  std::optional<int64_t> next;
  for (const KsimThread* thread : threads_) {
    if (thread->wait.deadline && (!next || *thread->wait.deadline < *next)) next = thread->wait.deadline;
  }
  if (!next) {
    Report("deadlock: every kernel thread waits and none has a time-out\n" + DescribeThreads());
    return;
  }
  now_.store(std::max(*next, now_.load(std::memory_order_relaxed)), std::memory_order_release);
  for (KsimThread* thread : threads_) {  // in registration order; waking registers no one
    // With deadlines 100, 100 and 250, time becomes 100, the first two waits end and the third
    // stays.
    if (thread->wait.status == STATUS_PENDING && thread->wait.deadline && *thread->wait.deadline <= *next) {
      Wake(thread, STATUS_TIMEOUT);
    }
  }
}

void VirtualClock::Report(const std::string& text) {
  // Also at once on standard error: the threads it names may never return to a test.
  std::fprintf(stderr, "ksim: %s", text.c_str());
  // Both callers hold the dispatcher lock, so the verifier's lock nests inside it and Record must
  // never take the dispatcher lock.
  verifier_.Record(ViolationKind::kDeadlock, text);
}

std::string VirtualClock::DescribeThreads() const {
  std::string text;
  for (const KsimThread* thread : threads_) {
    char line[256];
    if (thread->wait.status == STATUS_PENDING) {
      std::snprintf(line, sizeof line, "  %s waits for %s %p\n", thread->Describe().c_str(), thread->wait.kind,
                    thread->wait.object);
    } else {
      std::snprintf(line, sizeof line, "  %s runs\n", thread->Describe().c_str());
    }
    text += line;
  }
  return text;
}

void VirtualClock::AdvanceBy(KsimThread* caller, int64_t ticks) {
  if (!virtual_) {
    std::this_thread::sleep_for(Duration(ticks));
    return;
  }
  Block(std::unique_lock(lock_), caller, nullptr, nullptr, "virtual time to pass", ticks);
  // Threads due at the same instant were woken together with the caller; this second wait lets
  // them run until they wait again.
  RunUntilIdle(caller);
}

void VirtualClock::RunUntilIdle(KsimThread* caller) {
  if (!virtual_) {
    verifier_.Record(ViolationKind::kControl, "RunUntilIdle needs the virtual clock");
    return;
  }
  // Has no deadline, yet is no deadlock, because idle_waiters_ is looked at first.
  Block(std::unique_lock(lock_), caller, &idle_waiters_, nullptr, "the machine to be idle", std::nullopt);
}

void VirtualClock::WatchForStalls() {
  // A quarter of the limit, kept between 1 and 1000 ms: a limit of 100 ms is checked every 25 ms.
  const auto period = std::max(std::chrono::milliseconds(1), std::min(stall_limit_ / 4, std::chrono::milliseconds(1000)));
  std::unique_lock held(lock_);
  uint64_t seen = progress_;
  auto since = std::chrono::steady_clock::now();
  // One report for each standstill; any progress arms it again.
  bool reported = false;
  while (!stop_.wait_for(held, period, [this] { return stopping_; })) {
    const auto now = std::chrono::steady_clock::now();
    if (progress_ != seen) {
      seen = progress_;
      since = now;
      reported = false;
    } else if (!reported && waiting_ > 0 && now - since >= stall_limit_) {
      reported = true;
      Report("stall: threads wait and nothing has moved for " + std::to_string(stall_limit_.count()) + " ms\n" +
             DescribeThreads());
    }
  }
}

}  // namespace ksim
