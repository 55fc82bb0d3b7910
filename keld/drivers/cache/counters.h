// Statistics counters that processors update without a common lock: relaxed atomics,
// so no count is torn and the sanitizers see every update.
#pragma once

#include <atomic>

#include "platform/ksim/kernel.h"

inline void KcCount(ULONG& counter, LONG amount = 1) {
  std::atomic_ref<ULONG>(counter).fetch_add(static_cast<ULONG>(amount), std::memory_order_relaxed);
}

inline void KcCount(LONG& counter, LONG amount = 1) {
  std::atomic_ref<LONG>(counter).fetch_add(amount, std::memory_order_relaxed);
}

inline void KcCount(ULONG64& counter, LONG64 amount = 1) {
  std::atomic_ref<ULONG64>(counter).fetch_add(static_cast<ULONG64>(amount), std::memory_order_relaxed);
}

inline void KcPublish(ULONG64& counter, ULONG64 value) {
  std::atomic_ref<ULONG64>(counter).store(value, std::memory_order_relaxed);
}

// A word other processors change: read atomically.
inline LONG KcRead(const volatile LONG& word) {
  return std::atomic_ref<LONG>(const_cast<LONG&>(word)).load(std::memory_order_acquire);
}

inline ULONG KcRead(const ULONG& counter) {
  return std::atomic_ref<ULONG>(const_cast<ULONG&>(counter)).load(std::memory_order_relaxed);
}

// A plain counter that may lose a count under concurrency (as such counters may) but is
// never torn: a relaxed load and store, no locked instruction on the hot path.
inline void KcTally(ULONG64& counter, ULONG64 amount) {
  std::atomic_ref<ULONG64> word(counter);
  word.store(word.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

inline void KcTally(ULONG& counter, ULONG amount = 1) {
  std::atomic_ref<ULONG> word(counter);
  word.store(word.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

// A figure that also falls (bytes or pages held), never torn for the statistics copy.
inline void KcUntally(ULONG64& counter, ULONG64 amount) { KcTally(counter, ULONG64{0} - amount); }
inline void KcUntally(ULONG& counter, ULONG amount) { KcTally(counter, ULONG{0} - amount); }

inline void KcTally(volatile LONG& counter, LONG amount) {
  std::atomic_ref<LONG> word(const_cast<LONG&>(counter));
  word.store(word.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}
