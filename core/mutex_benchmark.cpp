// Uncontended core mutex (VQMutexAcquire / VQMutexRelease) against the stand-in's
// critical section that it is built on. Goal: at most 1.2 times.
//
// Registration order matters: the stand-in (like glibc) skips locked instructions
// while the process has one thread, so the single-threaded pair runs first; the
// ->Threads(2) runs (each thread with its own object, so still uncontended) make the
// process multi-threaded for good, as every product process is.
#include <benchmark/benchmark.h>

#include "core/vq_sync.h"
#include "platform/win32/critical_section.h"

namespace {

void BM_CoreMutexAcquireRelease(benchmark::State& state) {
  VQHANDLE mutex = VQ_NO_HANDLE;
  if (VQMutexCreate("benchmark", 0, &mutex) != 0) {
    state.SkipWithError("VQMutexCreate failed");
    return;
  }
  for (auto _ : state) {
    VQMutexAcquire(mutex);
    VQMutexRelease(mutex);
  }
  VQMutexDestroy(mutex);
}

void BM_CriticalSectionEnterLeave(benchmark::State& state) {
  CRITICAL_SECTION section;
  InitializeCriticalSectionAndSpinCount(&section, 0);
  for (auto _ : state) {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  }
  DeleteCriticalSection(&section);
}

BENCHMARK(BM_CoreMutexAcquireRelease);
BENCHMARK(BM_CriticalSectionEnterLeave);
BENCHMARK(BM_CoreMutexAcquireRelease)->Threads(2);
BENCHMARK(BM_CriticalSectionEnterLeave)->Threads(2);

}  // namespace
