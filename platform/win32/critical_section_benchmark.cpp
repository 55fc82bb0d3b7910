// Uncontended critical section enter/leave against std::recursive_mutex (the goal:
// at most 1.5 times its cost). Both are measured in a single-threaded process (where
// glibc's mutexes skip their atomic instructions, and so do critical sections) and
// with a second, idle thread alive (the product's case).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win32/critical_section.h"

namespace {

// An idle second thread for the duration of a benchmark run (arg 1), or none (arg 0).
class SecondThread {
 public:
  explicit SecondThread(bool wanted) {
    if (wanted) thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        done_cv_.wait(lock, [this] { return done_; });
      });
  }
  ~SecondThread() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

void BM_CriticalSection_EnterLeave(benchmark::State& state) {
  SecondThread second(state.range(0) != 0);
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
  SecondThread second(state.range(0) != 0);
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
