// Interlocked operations: sequentially consistent atomic operations on plain words,
// inline over std::atomic_ref. Each answers what the Windows function of its name
// answers (the new value for Increment and Decrement, the old one for the others).
#pragma once

#include <atomic>

#include "platform/ksim/kernel_types.h"

namespace ksim::detail {
// Makes an atomic view of a word the caller owns. std::atomic_ref needs a non-volatile object
// here, hence the cast. The word must be suitably aligned, and while such a view exists no other
// thread may touch it by plain reads or writes.
template <class T>
std::atomic_ref<T> Word(volatile T* target) {
  return std::atomic_ref<T>(*const_cast<T*>(target));
}
}  // namespace ksim::detail

// fetch_add answers the old value, so 1 is added again for the result: a word of 41 becomes 42 and
// 42 is returned.
inline LONG InterlockedIncrement(volatile LONG* target) { return ksim::detail::Word(target).fetch_add(1) + 1; }
inline LONG InterlockedDecrement(volatile LONG* target) { return ksim::detail::Word(target).fetch_sub(1) - 1; }
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return ksim::detail::Word(target).exchange(value);
}
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
  return ksim::detail::Word(target).fetch_add(value);
}
// On failure compare_exchange_strong loads the word's value into `comparand`; on success the two
// were equal, so `comparand` is the old value either way. With 5 in the word, (9, 5) stores 9 and
// (9, 4) stores nothing, and both return 5. The strong form matters: a spurious failure would
// return `comparand` and look like success.
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  ksim::detail::Word(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
inline LONG InterlockedOr(volatile LONG* target, LONG value) { return ksim::detail::Word(target).fetch_or(value); }
inline LONG InterlockedAnd(volatile LONG* target, LONG value) { return ksim::detail::Word(target).fetch_and(value); }

inline LONG64 InterlockedIncrement64(volatile LONG64* target) { return ksim::detail::Word(target).fetch_add(1) + 1; }
inline LONG64 InterlockedDecrement64(volatile LONG64* target) { return ksim::detail::Word(target).fetch_sub(1) - 1; }
inline LONG64 InterlockedExchange64(volatile LONG64* target, LONG64 value) {
  return ksim::detail::Word(target).exchange(value);
}
inline LONG64 InterlockedExchangeAdd64(volatile LONG64* target, LONG64 value) {
  return ksim::detail::Word(target).fetch_add(value);
}
inline LONG64 InterlockedCompareExchange64(volatile LONG64* target, LONG64 exchange, LONG64 comparand) {
  ksim::detail::Word(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
inline LONG64 InterlockedOr64(volatile LONG64* target, LONG64 value) {
  return ksim::detail::Word(target).fetch_or(value);
}
inline LONG64 InterlockedAnd64(volatile LONG64* target, LONG64 value) {
  return ksim::detail::Word(target).fetch_and(value);
}

// Sets (or clears) bit `bit` of the word and answers whether it was set before.
inline BOOLEAN InterlockedBitTestAndSet(volatile LONG* base, LONG bit) {
  // `bit` must be 0 to 31. The test against 0 matters, as BOOLEAN is a byte: bit 8 gives 0x100,
  // which would be cut to 0.
  const LONG mask = LONG(1) << bit;
  return (ksim::detail::Word(base).fetch_or(mask) & mask) != 0;
}
inline BOOLEAN InterlockedBitTestAndReset(volatile LONG* base, LONG bit) {
  const LONG mask = LONG(1) << bit;
  return (ksim::detail::Word(base).fetch_and(~mask) & mask) != 0;
}
inline BOOLEAN InterlockedBitTestAndSet64(volatile LONG64* base, LONG64 bit) {
  // The 1 is widened before the shift, so bits 32 to 63 can be reached.
  const LONG64 mask = LONG64(1) << bit;
  return (ksim::detail::Word(base).fetch_or(mask) & mask) != 0;
}
inline BOOLEAN InterlockedBitTestAndReset64(volatile LONG64* base, LONG64 bit) {
  const LONG64 mask = LONG64(1) << bit;
  return (ksim::detail::Word(base).fetch_and(~mask) & mask) != 0;
}

inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return ksim::detail::Word(target).exchange(value);
}
// The exchange took place exactly when the result equals `comparand`. Just addresses are compared,
// so a block freed and allocated again at the same address still matches.
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  ksim::detail::Word(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
