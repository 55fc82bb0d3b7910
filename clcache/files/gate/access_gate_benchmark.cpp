// The access gate uncontended against std::shared_mutex, and a writer's wait among
// eight readers against a writer-preferring pthread_rwlock (p99 of the writer's waits).
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "clcache/files/gate/access_gate.h"
#include "clcache/support/paired_timing.h"
#include "clcache/testing/gate_fixture.h"

namespace {

// The request holds its open file already: only the gate's enter and leave are timed.
void GateVsSharedMutex(benchmark::State& state, int mode) {
  ClientEngine engine;
  TestGateFile file;
  VcdeAccessGate gate;
  GateRequest request(engine.clients);
  std::shared_mutex peer;
  // The gate expects the file to be held, so it is locked once outside the timed pair and its cost
  // stays out of the figures.
  file.lock();
  vq::benchmarking::timePair(
      state, 1000, 1,
      [&] {
        VcdeEnterGate(engine.clients, request.frame(), file, gate, mode);
        VcdeLeaveGate(engine.clients, request.frame(), gate);
      },
      [&] {
        if (mode == 2) {
          peer.lock();
          peer.unlock();
        } else {
          peer.lock_shared();
          peer.unlock_shared();
        }
      });
  file.unlock();
}
void BM_GateSharedVsSharedMutex(benchmark::State& state) { GateVsSharedMutex(state, 1); }
void BM_GateExclusiveVsSharedMutex(benchmark::State& state) { GateVsSharedMutex(state, 2); }
BENCHMARK(BM_GateSharedVsSharedMutex);
BENCHMARK(BM_GateExclusiveVsSharedMutex);

using Clock = std::chrono::steady_clock;
constexpr int kReaders = 8, kWrites = 400;

// Sorts the caller's vector in place and needs at least one value, since size() - 1 would wrap on
// an empty one. For 400 waits the index is 399 * 0.99 = 395.01, cut to 395, which leaves four
// values above it.
double P99Microseconds(std::vector<double>& waits) {
  std::sort(waits.begin(), waits.end());
  return waits[size_t(double(waits.size() - 1) * 0.99)];
}

// Readers loop until the writer has made its writes; each write's wait is recorded.
template <class ReadOnce, class WriteOnce>
double WriterP99(ReadOnce&& read, WriteOnce&& write) {
  // Relaxed loads are enough: the flag only ends the loops and carries no data, and the waits
  // belong to the writing thread alone.
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&, r] {
      while (!done.load(std::memory_order_relaxed)) read(r);
    });
  std::vector<double> waits;
  for (int i = 0; i < kWrites; ++i) {
    const auto start = Clock::now();
    write();
    waits.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    std::this_thread::yield();
  }
  // Set before the joins, or the readers would loop for ever.
  done = true;
  for (auto& reader : readers) reader.join();
  return P99Microseconds(waits);
}

void BM_GateWriterP99VsWriterPreferringRwlock(benchmark::State& state) {
  ClientEngine engine;
  TestGateFile file;
  VcdeAccessGate gate;
  // Each reader thread uses its own request, because wait links live in the client and a client
  // can be in one wait list only.
  auto readers = GateRequests(engine.clients, kReaders);
  GateRequest writer(engine.clients, 100);
  pthread_rwlockattr_t attributes;
  pthread_rwlockattr_init(&attributes);
  // The kind must be set before the lock is initialised from these attributes.
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_t rwlock;
  pthread_rwlock_init(&rwlock, &attributes);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours = WriterP99(
        [&](int r) {
          // The file is let go between enter and leave, so the writer and other readers can meet
          // the shared hold. The writer keeps the file except while it waits inside the gate.
          file.lock();
          VcdeEnterGate(engine.clients, readers[size_t(r)]->frame(), file, gate, 1);
          file.unlock();
          file.lock();
          VcdeLeaveGate(engine.clients, readers[size_t(r)]->frame(), gate);
          file.unlock();
        },
        [&] {
          file.lock();
          VcdeEnterGate(engine.clients, writer.frame(), file, gate, 2);
          VcdeLeaveGate(engine.clients, writer.frame(), gate);
          file.unlock();
        });
    peer = WriterP99(
        [&](int) {
          pthread_rwlock_rdlock(&rwlock);
          pthread_rwlock_unlock(&rwlock);
        },
        [&] {
          pthread_rwlock_wrlock(&rwlock);
          pthread_rwlock_unlock(&rwlock);
        });
  }
  pthread_rwlock_destroy(&rwlock);
  pthread_rwlockattr_destroy(&attributes);
  // Each iteration overwrites both values, so the counters report the last one; a ratio below 1
  // means a shorter wait for the gate's writer.
  state.counters["ours_p99_us"] = ours;
  state.counters["peer_p99_us"] = peer;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_GateWriterP99VsWriterPreferringRwlock)->Iterations(3)->UseRealTime();

}  // namespace
