// RecmgrSem: the library's reference-counted recursive lock (a critical section), and
// the library lock built from it, which guards the allocation groups and on which the
// library's load and every session hold a reference.
//
// Every RecmgrSemCreate opens a trace channel (trace.h) and makes it the library's
// current channel; entering and leaving write their lines there. Enter blocks while
// another thread holds the lock; the holder may enter again and leaves once per entry.
// The reference count is atomic; the last RecmgrSemRelease must not race a use.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/critical_section.h"
#include "recmgr/recmgr_allocated.h"

struct RecmgrSem : RecmgrAllocated {
  CRITICAL_SECTION section{};
  std::atomic<int32_t> references{0};
};

// A new lock when `lock` is null, else one more reference on it; answers the lock, or
// null without memory.
RecmgrSem* RecmgrSemCreate(RecmgrSem* lock);
void RecmgrSemEnter(RecmgrSem* lock);
void RecmgrSemLeave(RecmgrSem* lock);
// Drops a reference; the last one deletes the lock and clears `*lock`.
void RecmgrSemRelease(RecmgrSem** lock);

// The library lock (null before the library starts and after it ends).
RecmgrSem* RecmgrLibraryLock();
// Takes a reference on the library lock, making it on the first; false without memory.
bool RecmgrLibraryLockAcquire();
void RecmgrLibraryLockRelease();
