// Acquire and release of the library's locks against the standard library's: each
// thread on a lock of its own (uncontended), at 1 and 4 threads; and reads of one lock
// shared by all threads, where readers do not exclude each other but share its state.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>

#include "classlib/reference.h"
#include "classlib/sync/mutex.h"
#include "classlib/sync/reader_writer_lock.h"

namespace {

using vq::Reference;
using vq::sync::Mutex;
using vq::sync::ReaderWriterLock;

void BM_VqMutex(benchmark::State& state) {
  Reference<Mutex> mutex(new Mutex());
  for (auto _ : state) {
    mutex->acquire();
    mutex->release();
  }
}

void BM_StdRecursiveMutex(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}

void BM_VqRWLockWrite(benchmark::State& state) {
  Reference<ReaderWriterLock> lock(new ReaderWriterLock());
  for (auto _ : state) {
    lock->acquire();
    lock->release();
  }
}

void BM_StdSharedMutexWrite(benchmark::State& state) {
  std::shared_mutex lock;
  for (auto _ : state) {
    lock.lock();
    lock.unlock();
  }
}

void BM_VqRWLockRead(benchmark::State& state) {
  Reference<ReaderWriterLock> lock(new ReaderWriterLock());
  for (auto _ : state) {
    lock->acquireRead();
    lock->releaseRead();
  }
}

void BM_StdSharedMutexRead(benchmark::State& state) {
  std::shared_mutex lock;
  for (auto _ : state) {
    lock.lock_shared();
    lock.unlock_shared();
  }
}

// One lock for every thread of the run; made once and left to the process's end.
void BM_VqRWLockSharedRead(benchmark::State& state) {
  static ReaderWriterLock* const lock = [] {
    auto* made = new ReaderWriterLock();
    made->AddRef();
    return made;
  }();
  for (auto _ : state) {
    lock->acquireRead();
    lock->releaseRead();
  }
}

void BM_StdSharedMutexSharedRead(benchmark::State& state) {
  static std::shared_mutex lock;
  for (auto _ : state) {
    lock.lock_shared();
    lock.unlock_shared();
  }
}

BENCHMARK(BM_VqMutex)->Threads(1)->Threads(4);
BENCHMARK(BM_StdRecursiveMutex)->Threads(1)->Threads(4);
BENCHMARK(BM_VqRWLockWrite)->Threads(1)->Threads(4);
BENCHMARK(BM_StdSharedMutexWrite)->Threads(1)->Threads(4);
BENCHMARK(BM_VqRWLockRead)->Threads(1)->Threads(4);
BENCHMARK(BM_StdSharedMutexRead)->Threads(1)->Threads(4);
BENCHMARK(BM_VqRWLockSharedRead)->Threads(4);
BENCHMARK(BM_StdSharedMutexSharedRead)->Threads(4);

}  // namespace
