// Uncontended critical section enter/leave against std::recursive_mutex (the goal:
// at most 1.5 times its cost). Both are measured in a single-threaded process (where
// glibc's mutexes skip their atomic instructions, and so do critical sections) and
// with a second, idle thread alive (the product's case).
#include <benchmark/benchmark.h>

#include <mutex>

#include "platform/win32/critical_section.h"
#include "platform/win32/testing/idle_second_thread.h"

namespace {

void BM_CriticalSection_EnterLeave(benchmark::State& state) {
  vqwin::testing::IdleSecondThread second(state.range(0) != 0);
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  for (auto _ : state) {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSection_EnterLeave)->ArgName("second_thread")->Arg(0)->Arg(1);

void BM_RecursiveMutex_LockUnlock(benchmark::State& state) {
  vqwin::testing::IdleSecondThread second(state.range(0) != 0);
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_RecursiveMutex_LockUnlock)->ArgName("second_thread")->Arg(0)->Arg(1);

// A second entry by the holder: the recursive path.
void BM_CriticalSection_NestedEnterLeave(benchmark::State& state) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  for (auto _ : state) {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSection_NestedEnterLeave);

void BM_RecursiveMutex_NestedLockUnlock(benchmark::State& state) {
  std::recursive_mutex mutex;
  mutex.lock();
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
  mutex.unlock();
}
BENCHMARK(BM_RecursiveMutex_NestedLockUnlock);

}  // namespace
