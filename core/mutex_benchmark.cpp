// Uncontended core mutex (VQMutexAcquire / VQMutexRelease) against the stand-in's
// critical section that it is built on. Goal: at most 1.2 times.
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
BENCHMARK(BM_CoreMutexAcquireRelease);

void BM_CriticalSectionEnterLeave(benchmark::State& state) {
  CRITICAL_SECTION section;
  InitializeCriticalSectionAndSpinCount(&section, 0);
  for (auto _ : state) {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  }
  DeleteCriticalSection(&section);
}
BENCHMARK(BM_CriticalSectionEnterLeave);

}  // namespace
