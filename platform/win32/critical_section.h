// Critical sections: the caller-allocated recursive lock of the Windows API.
//
// Owned by the sync group; the caller owns the CRITICAL_SECTION storage, which holds
// the whole state inline (no allocation, so Initialize never fails). The lock is
// recursive: the holder may enter again and leaves once per entry. Uncontended enter
// and leave are one atomic operation each; a contended enter spins up to the spin
// count, then sleeps on a futex. Thread-safe; EnterCriticalSection may block.
//
// Fields keep their Windows names but serve this implementation:
//   LockCount      futex word: 0 free, 1 held, 2 held with sleepers
//   RecursionCount entries of the holder (read and written by the holder only)
//   OwningThread   the holder's thread id (GetCurrentThreadId), 0 when free
//   SpinCount      tries before sleeping on a contended enter
// A zero-filled CRITICAL_SECTION is a free lock with no spinning.
//
// Beyond Windows: a null pointer is ignored (TryEnter answers FALSE), and a leave by a
// thread that does not hold the lock changes nothing instead of corrupting it.
#pragma once

#include "platform/win32/win_types.h"

struct RTL_CRITICAL_SECTION_DEBUG;

struct RTL_CRITICAL_SECTION {
  RTL_CRITICAL_SECTION_DEBUG* DebugInfo;  // always null
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;  // always null
  ULONG_PTR SpinCount;
};
using CRITICAL_SECTION = RTL_CRITICAL_SECTION;
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

VQWIN_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
// The high byte of `spin_count` (Windows' allocation flags) is ignored. Always TRUE.
VQWIN_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);
VQWIN_API void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the caller now holds the section (also when it held it already).
VQWIN_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
VQWIN_API void LeaveCriticalSection(LPCRITICAL_SECTION section);
// Returns the section to the zero state; it must not be held or waited for.
VQWIN_API void DeleteCriticalSection(LPCRITICAL_SECTION section);
