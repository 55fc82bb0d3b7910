#include "platform/win32/critical_section.h"

#include <linux/futex.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/win32/threads.h"

namespace {

constexpr LONG kFree = 0;
constexpr LONG kHeld = 1;
constexpr LONG kHeldWithSleepers = 2;

std::atomic_ref<LONG> lock_word(LPCRITICAL_SECTION section) { return std::atomic_ref<LONG>(section->LockCount); }
std::atomic_ref<HANDLE> owner(LPCRITICAL_SECTION section) { return std::atomic_ref<HANDLE>(section->OwningThread); }

HANDLE as_owner(DWORD thread_id) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(thread_id)); }

void futex_wait(LONG* word, LONG value) {
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void futex_wake_one(LONG* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

void cpu_relax() { __builtin_ia32_pause(); }

// Contended enter: spin while the holder may leave soon, then sleep. Once a thread
// has slept it takes the lock in the "sleepers" state, so its leave wakes the next.
__attribute__((noinline)) void enter_contended(LPCRITICAL_SECTION section) {
  auto word = lock_word(section);
  for (ULONG_PTR spin = section->SpinCount; spin > 0; --spin) {
    LONG expected = kFree;
    if (word.load(std::memory_order_relaxed) == kFree &&
        word.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
      return;
    }
    cpu_relax();
  }
  while (word.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
    futex_wait(&section->LockCount, kHeldWithSleepers);
  }
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (section) std::memset(section, 0, sizeof(*section));
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count) {
  InitializeCriticalSection(section);
  if (section) section->SpinCount = spin_count & 0x00FFFFFF;
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  HANDLE self = as_owner(vqwin::current_thread_id());
  if (owner(section).load(std::memory_order_relaxed) == self) {
    ++section->RecursionCount;
    return;
  }
  LONG expected = kFree;
  if (__libc_single_threaded) {
    // No other thread exists (and none can start during this call), so no locked
    // instruction is needed; glibc's own mutexes do the same. A thread started later
    // sees the word through pthread_create's ordering.
    if (lock_word(section).load(std::memory_order_relaxed) == kFree) {
      lock_word(section).store(kHeld, std::memory_order_relaxed);
    } else {
      enter_contended(section);  // held by a thread that is gone: waits, as a lock must
    }
  } else if (!lock_word(section).compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                         std::memory_order_relaxed)) {
    enter_contended(section);
  }
  owner(section).store(self, std::memory_order_relaxed);
  section->RecursionCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return FALSE;
  HANDLE self = as_owner(vqwin::current_thread_id());
  if (owner(section).load(std::memory_order_relaxed) == self) {
    ++section->RecursionCount;
    return TRUE;
  }
  LONG expected = kFree;
  if (!lock_word(section).compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                  std::memory_order_relaxed)) {
    return FALSE;
  }
  owner(section).store(self, std::memory_order_relaxed);
  section->RecursionCount = 1;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  if (owner(section).load(std::memory_order_relaxed) != as_owner(vqwin::current_thread_id())) return;
  if (--section->RecursionCount > 0) return;
  owner(section).store(nullptr, std::memory_order_relaxed);
  if (__libc_single_threaded) {
    // Nobody can sleep on the word: a sleeper would be a second thread, and a process
    // never becomes single-threaded again (a forked child starts with no sleepers).
    lock_word(section).store(kFree, std::memory_order_relaxed);
  } else if (lock_word(section).exchange(kFree, std::memory_order_release) == kHeldWithSleepers) {
    futex_wake_one(&section->LockCount);
  }
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSection(section); }
