// KcWorker: a small system thread that calls its routine once per period, or whenever it
// is signalled. The chunk pool's resize worker and the background threads are built on it.
//
// The body runs the routine when enabled, then waits on its wake event for the period
// (relative, so on the machine's clock) or without limit for KC_NO_PERIOD; a disabled
// worker waits for a signal. An exception leaving the routine is swallowed. Priorities
// and names are recorded only.
#pragma once

#include "platform/ksim/kernel.h"

constexpr ULONG KC_NO_PERIOD = 0xFFFFFFFF;

using KcWorkerRoutine = void (*)(PVOID context);

// Tag "kdHT"; the wake event is an allocation of its own, tag "kdEK".
struct KcWorker {
  PVOID Thread;  // the referenced thread object
  PKEVENT WakeEvent;
  KcWorkerRoutine Routine;
  PVOID Context;
  volatile LONG PeriodMs;
  KPRIORITY Priority;
  const char* Name;
  volatile LONG Stop;
  volatile LONG Enabled;
};

// The running worker (enabled), or null with nothing left allocated.
KcWorker* KcCreateWorker(KcWorkerRoutine routine, ULONG period_ms, KPRIORITY priority, PVOID context,
                         const char* name);
// Wakes an enabled worker; a disabled one is left waiting.
void KcSignalWorker(KcWorker* worker);
void KcSetWorkerInterval(KcWorker* worker, ULONG period_ms);
// Enabling wakes the worker; disabling does not.
void KcEnableWorker(KcWorker* worker, BOOLEAN enabled);
// Ends the thread, waits for it and frees the worker.
void KcStopWorker(KcWorker* worker);
