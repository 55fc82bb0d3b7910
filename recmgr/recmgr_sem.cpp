/*
 * A counted, re-entrant lock built on a critical section, and the one library-wide instance of it.
 * Create makes a lock or adds a reference to one, Enter and Leave bracket its use, and the last
 * Release destroys it. The library instance goes through the same calls under its own mutex. With
 * a trace channel open, entering and leaving are logged with the lock's owner.
 */
#include "recmgr/recmgr_sem.h"

#include <mutex>
#include <new>

#include "platform/win32/threads.h"
#include "recmgr/trace.h"

namespace {

std::mutex libraryLockGuard;
std::atomic<RecmgrSem*> libraryLock{nullptr};

// The entry count may be read only by the holder; another thread prints 0.
int32_t holderCount(RecmgrSem* lock, DWORD self) {
  auto owner = std::atomic_ref<HANDLE>(lock->section.OwningThread).load(std::memory_order_relaxed);
  return owner == reinterpret_cast<HANDLE>(uintptr_t(self)) ? lock->section.RecursionCount : 0;
}

void traceLine(RecmgrTraceChannel channel, const char* name, RecmgrSem* lock) {
  DWORD self = GetCurrentThreadId();
  // Callers may not hold the lock yet, so another thread can change the owner during this read;
  // hence the atomic load.
  auto owner = std::atomic_ref<HANDLE>(lock->section.OwningThread).load(std::memory_order_relaxed);
  RecmgrTraceEnter(channel, "%s thread=%x cs=%x lok=%d ownr=%x", name, unsigned(self),
                   unsigned(reinterpret_cast<uintptr_t>(&lock->section)), holderCount(lock, self),
                   unsigned(reinterpret_cast<uintptr_t>(owner)));
}

}  // namespace

RecmgrSem* RecmgrSemCreate(RecmgrSem* lock) {
  if (!lock) {
    try {
      lock = new RecmgrSem;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    InitializeCriticalSection(&lock->section);
  }
  lock->references.fetch_add(1);
  RecmgrTraceSetCurrent(RecmgrTraceOpen(kRecmgrTraceLocation, kRecmgrTraceSection, kRecmgrTraceLevelValue));
  return lock;
}

void RecmgrSemEnter(RecmgrSem* lock) {
  RecmgrTraceChannel channel = RecmgrTraceCurrent();
  // Logged before the wait, so a blocked thread still shows who owns the lock. A thread already
  // holding it once logs lok=1 here and 2 after entering.
  if (channel != kRecmgrNoChannel) traceLine(channel, "SemEnter", lock);
  EnterCriticalSection(&lock->section);
  if (channel != kRecmgrNoChannel) RecmgrTraceLeave(channel, "SemEnter", lock->section.RecursionCount);
}

void RecmgrSemLeave(RecmgrSem* lock) {
  RecmgrTraceChannel channel = RecmgrTraceCurrent();
  // Must precede the leave: the entry count is readable only while this thread still holds the
  // section.
  if (channel != kRecmgrNoChannel) traceLine(channel, "SemLeave", lock);
  LeaveCriticalSection(&lock->section);
}

void RecmgrSemRelease(RecmgrSem** lock) {
  if (!lock || !*lock) return;
  // Only the call that takes the count from 1 to 0 goes on; otherwise the caller's pointer stays
  // set.
  if ((*lock)->references.fetch_sub(1) != 1) return;
  DeleteCriticalSection(&(*lock)->section);
  delete *lock;
  *lock = nullptr;
}

// Adds no reference, so the pointer is good only while an acquire is outstanding.
RecmgrSem* RecmgrLibraryLock() { return libraryLock.load(std::memory_order_acquire); }

bool RecmgrLibraryLockAcquire() {
  // Held across create and store, so two first callers cannot each make a lock.
  std::lock_guard guard(libraryLockGuard);
  RecmgrSem* lock = RecmgrSemCreate(libraryLock.load());
  if (!lock) return false;
  libraryLock.store(lock, std::memory_order_release);
  return true;
}

void RecmgrLibraryLockRelease() {
  std::lock_guard guard(libraryLockGuard);
  RecmgrSem* lock = libraryLock.load();
  RecmgrSemRelease(&lock);
  // Stores null after the last release, else the same pointer back.
  libraryLock.store(lock, std::memory_order_release);
}
