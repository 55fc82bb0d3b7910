/*
 * Runs a caller's routine on a system thread of its own, again and again, after a timed wait or on
 * a wake event. Creation fills the fields the thread reads before starting it, and the first pass
 * runs without a signal. Other threads steer it through the Stop, Enabled and PeriodMs words, and
 * set the event after a change that has to be noticed at once. Stopping waits for the thread to
 * end before the record is freed.
 */
#include "keld/drivers/cache/worker.h"

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/common/keld_tables.h"

namespace {

constexpr ULONG kWorkerTag = KeldPoolTag("kdHT");
constexpr ULONG kEventTag = KeldPoolTag("kdEK");

void FreeWorker(KcWorker* worker) {
  if (worker->WakeEvent) ExFreePoolWithTag(worker->WakeEvent, kEventTag);
  ExFreePoolWithTag(worker, kWorkerTag);
}

void KcWorkerBody(PVOID context) {
  auto* worker = static_cast<KcWorker*>(context);
  while (!KcRead(worker->Stop)) {
    if (!KcRead(worker->Enabled)) {
      // This is a synchronization event, so the wait consumes the signal; going back to the top
      // reads Stop before Enabled, which lets a disabled worker be ended too.
      KeWaitForSingleObject(worker->WakeEvent, Executive, KernelMode, FALSE, nullptr);
      continue;
    }
    try {
      worker->Routine(worker->Context);
    } catch (...) {
      // The worker goes on: one failed pass must not end it.
    }
    const ULONG period = static_cast<ULONG>(KcRead(worker->PeriodMs));
    if (period == KC_NO_PERIOD) {
      KeWaitForSingleObject(worker->WakeEvent, Executive, KernelMode, FALSE, nullptr);
    } else {
      LARGE_INTEGER timeout;
      // Negative means relative, in units of 100 ns: 250 ms becomes -2500000. A signal set during
      // the pass ends this wait at once, and several such signals count as one.
      timeout.QuadPart = -static_cast<LONGLONG>(period) * 10000;
      KeWaitForSingleObject(worker->WakeEvent, Executive, KernelMode, FALSE, &timeout);
    }
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

}  // namespace

KcWorker* KcCreateWorker(KcWorkerRoutine routine, ULONG period_ms, KPRIORITY priority, PVOID context,
                         const char* name) {
  auto* worker = static_cast<KcWorker*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcWorker), kWorkerTag));
  if (!worker) return nullptr;
  *worker = KcWorker{};
  worker->Routine = routine;
  worker->Context = context;
  worker->PeriodMs = static_cast<LONG>(period_ms);
  worker->Priority = priority;
  worker->Name = name;
  worker->Enabled = 1;
  worker->WakeEvent = static_cast<PKEVENT>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KEVENT), kEventTag));
  if (!worker->WakeEvent) {
    FreeWorker(worker);
    return nullptr;
  }
  KeInitializeEvent(worker->WakeEvent, SynchronizationEvent, FALSE);
  HANDLE handle = nullptr;
  if (!NT_SUCCESS(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, KcWorkerBody, worker))) {
    FreeWorker(worker);
    return nullptr;
  }
  const NTSTATUS referenced =
      ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &worker->Thread, nullptr);
  ZwClose(handle);
  if (!NT_SUCCESS(referenced)) {
    // The thread runs on the record: it is told to end and the record stays to it.
    InterlockedExchange(&worker->Stop, 1);
    KeSetEvent(worker->WakeEvent, 0, FALSE);
    return nullptr;
  }
  return worker;
}

void KcSignalWorker(KcWorker* worker) {
  if (KcRead(worker->Enabled)) KeSetEvent(worker->WakeEvent, 0, FALSE);
}

void KcSetWorkerInterval(KcWorker* worker, ULONG period_ms) {
  // A wait already begun keeps its old length; the new period is read after the next pass.
  InterlockedExchange(&worker->PeriodMs, static_cast<LONG>(period_ms));
}

void KcEnableWorker(KcWorker* worker, BOOLEAN enabled) {
  InterlockedExchange(&worker->Enabled, enabled ? 1 : 0);
  if (enabled) KeSetEvent(worker->WakeEvent, 0, FALSE);
}

void KcStopWorker(KcWorker* worker) {
  InterlockedExchange(&worker->Stop, 1);
  InterlockedExchange(&worker->Enabled, 1);
  KeSetEvent(worker->WakeEvent, 0, FALSE);
  // The body reads the record until it exits, so freeing must follow this wait. Called from the
  // routine itself, it would wait for its own thread forever.
  KeWaitForSingleObject(worker->Thread, Executive, KernelMode, FALSE, nullptr);
  ObDereferenceObject(worker->Thread);
  FreeWorker(worker);
}
