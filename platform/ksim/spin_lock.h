// Spin locks.
//
// A KSPIN_LOCK is a pointer-sized word. Acquiring raises to DISPATCH_LEVEL, then sets
// bit 0 of the word, spinning (and then yielding) while another holder has it set; the
// word is non-zero exactly while the lock is held, as on a multiprocessor kernel, so a
// caller may also take a lock by raising and setting bit 0 itself, and release it with
// KfReleaseSpinLock. On the uniprocessor machine acquiring only raises the IRQL and the
// word stays 0: the single virtual processor is the exclusion.
#pragma once

#include "platform/ksim/irql.h"
#include "platform/ksim/kernel_types.h"

using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

inline void KeInitializeSpinLock(PKSPIN_LOCK lock) { *lock = 0; }
// Raises to DISPATCH_LEVEL, takes the lock, answers the level before.
KSIM_API KIRQL KfAcquireSpinLock(PKSPIN_LOCK lock);
// Releases the lock and lowers to `old_irql`. Releasing a lock that is not held is
// recorded by the verifier and changes nothing.
KSIM_API void KfReleaseSpinLock(PKSPIN_LOCK lock, KIRQL old_irql);

inline void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql) { *old_irql = KfAcquireSpinLock(lock); }
inline void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL old_irql) { KfReleaseSpinLock(lock, old_irql); }
