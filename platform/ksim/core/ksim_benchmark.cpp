// The kernel's hot paths against their host peers, each pair in the same run: the
// measured loop, then its peer for as many rounds; the counter "ratio" is the loop's
// time over the peer's. Machines run as benchmarks run them: real clock, verifier off,
// flat windows.
//
//   KfAcquireSpinLock + KfReleaseSpinLock from PASSIVE_LEVEL (so taking and giving up a
//   virtual processor included), uncontended   vs std::mutex lock + unlock
//   an event ping-pong between two threads      vs a std::condition_variable ping-pong
//   ExAllocatePoolWithTag + ExFreePoolWithTag of 512 bytes vs malloc + free (the pool
//   fills each new block with 0xA5: "ratio_to_filled" is against malloc + memset + free)
//   KsimWindowRemap and a read through the window, remap mode vs flat mode. A remap is an
//   mmap system call (and a page fault on the read) where the platform writes one
//   page-table entry, so this ratio prices the stand-in, not the driver.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ksim/core/host_thread.h"
#include "platform/win32/testing/idle_second_thread.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/benchmark_support.h"

namespace {

using ksim::testing::BenchmarkProfile;
using ksim::testing::MeasureAgainst;
using ksim::testing::SecondsFor;

void BM_SpinLockAcquireRelease(benchmark::State& state) {
  ksim::Machine machine(BenchmarkProfile());
  vqwin::testing::IdleSecondThread second(state.range(0) != 0);
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  std::mutex mutex;
  MeasureAgainst(
      state,
      [&] {
        const KIRQL old_irql = KfAcquireSpinLock(&lock);
        benchmark::DoNotOptimize(lock);
        KfReleaseSpinLock(&lock, old_irql);
      },
      [&] {
        mutex.lock();
        benchmark::DoNotOptimize(mutex);
        mutex.unlock();
      });
}
BENCHMARK(BM_SpinLockAcquireRelease)->ArgName("second_thread")->Arg(0)->Arg(1);

// One round: this thread hands the ball over and waits for it back.
void BM_EventPingPong(benchmark::State& state) {
  ksim::Machine machine(BenchmarkProfile());
  KEVENT ping, pong;
  KeInitializeEvent(&ping, SynchronizationEvent, FALSE);
  KeInitializeEvent(&pong, SynchronizationEvent, FALSE);
  bool stop = false;  // read by the partner after each ping
  ksim::HostThread partner("partner", [&] {
    for (;;) {
      KeWaitForSingleObject(&ping, Executive, KernelMode, FALSE, nullptr);
      if (stop) return;
      KeSetEvent(&pong, 0, FALSE);
    }
  });

  std::mutex mutex;
  std::condition_variable turn;
  int ball = 0;  // guarded by mutex: 1 with the partner, 2 back here, 3 stop
  // The peer at its best: each side notifies after letting the mutex go, and the one
  // waiter there is is the one woken.
  std::thread peer_partner([&] {
    for (;;) {
      {
        std::unique_lock held(mutex);
        turn.wait(held, [&] { return ball == 1 || ball == 3; });
        if (ball == 3) return;
        ball = 2;
      }
      turn.notify_one();
    }
  });

  MeasureAgainst(
      state,
      [&] {
        KeSetEvent(&ping, 0, FALSE);
        KeWaitForSingleObject(&pong, Executive, KernelMode, FALSE, nullptr);
      },
      [&] {
        {
          std::lock_guard held(mutex);
          ball = 1;
        }
        turn.notify_one();
        std::unique_lock held(mutex);
        turn.wait(held, [&] { return ball == 2; });
      });

  stop = true;
  KeSetEvent(&ping, 0, FALSE);
  partner.Join();
  {
    std::lock_guard held(mutex);
    ball = 3;
  }
  turn.notify_all();
  peer_partner.join();
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_Pool512AllocateFree(benchmark::State& state) {
  constexpr SIZE_T kBytes = 512;
  constexpr ULONG kTag = ksim::PoolTag("kdBB");
  ksim::Machine machine(BenchmarkProfile());
  const double own = MeasureAgainst(
      state,
      [&] {
        void* block = ExAllocatePoolWithTag(NonPagedPool, kBytes, kTag);
        benchmark::DoNotOptimize(block);
        ExFreePoolWithTag(block, kTag);
      },
      [&] {
        void* block = std::malloc(kBytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
      });
  const double filled = SecondsFor(state.iterations(), [&] {
    void* block = std::malloc(kBytes);
    std::memset(block, 0xA5, kBytes);
    benchmark::DoNotOptimize(block);
    std::free(block);
  });
  state.counters["ratio_to_filled"] = filled > 0 ? own / filled : 0;
}
BENCHMARK(BM_Pool512AllocateFree);

// Remaps one window round 64 frames and reads a word through it, in a section at
// DISPATCH_LEVEL; answers the seconds for `rounds`.
double RemapSeconds(ksim::WindowMode mode, benchmark::IterationCount rounds) {
  constexpr int kFrames = 64;
  ksim::Machine machine(BenchmarkProfile(mode));
  PHYSICAL_ADDRESS low, high, skip;
  low.QuadPart = 16 << 20;
  high.QuadPart = (32 << 20) - 1;
  skip.QuadPart = 0;
  PMDL mdl = MmAllocatePagesForMdl(low, high, skip, kFrames * PAGE_SIZE);
  PKSIM_WINDOW window = KsimWindowCreate(0);
  const PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
  const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  int next = 0;
  const double seconds = SecondsFor(rounds, [&] {
    auto* page = static_cast<volatile uint64_t*>(KsimWindowRemap(window, frames[next]));
    benchmark::DoNotOptimize(page[0]);
    next = (next + 1) % kFrames;
  });
  KeLowerIrql(old_irql);
  KsimWindowDestroy(window);
  MmFreePagesFromMdl(mdl);
  ExFreePool(mdl);
  return seconds;
}

void BM_WindowRemapAgainstFlat(benchmark::State& state) {
  // One machine at a time: the remap machine's rounds, then the flat machine's.
  benchmark::IterationCount rounds = 0;
  for (auto _ : state) ++rounds;
  const double remap = RemapSeconds(ksim::WindowMode::kRemap, rounds);
  const double flat = RemapSeconds(ksim::WindowMode::kFlat, rounds);
  state.counters["ratio"] = flat > 0 ? remap / flat : 0;
  state.counters["remap_ns"] = remap * 1e9 / static_cast<double>(rounds);
  state.counters["flat_ns"] = flat * 1e9 / static_cast<double>(rounds);
}
BENCHMARK(BM_WindowRemapAgainstFlat)->Iterations(200'000);

}  // namespace
