// The spin-lock mode and the checked acquisition the chunk pool and the cache use to
// try a per-processor lock without waiting.
//
// Try-lock mode is decided once at the driver's entry: on when a held local lock's word
// is non-zero (a multiprocessor kernel) or the kernel is a debug build. Its try-lock
// sets bit 0 of the lock word itself, so it mixes with KfAcquireSpinLock.
#pragma once

#include "platform/ksim/kernel.h"

// The saved IRQL, then the lock word.
struct KcLockRecord {
  KIRQL OldIrql;
  KSPIN_LOCK Lock;
};

void KcDetectSpinLockMode();
// TRUE when the record's lock is now held (release with KfReleaseSpinLock and the
// record's OldIrql); FALSE at once when it was busy in try-lock mode.
BOOLEAN KcAcquireSpinLockChecked(KcLockRecord* record);
