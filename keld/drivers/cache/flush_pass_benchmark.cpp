// A flush pass over 153600 bins with one dirty page in each of 16 of them, against a loop
// that takes every bin's lock and looks at its eight entries for a Dirty one, in the same
// run ("ratio": the pass's time over the loop's; goal at most 0.3). The pass finds its
// bins through the dirty-bin mask. The pages are made dirty again outside the timing;
// SimDisk in memory answers the write-backs at once. Release, real clock, flat windows;
// the background threads are stopped so that no pass of theirs takes the pages first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "keld/drivers/cache/background.h"
#include "keld/drivers/cache/chunk_pool.h"
#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/tracked_database.h"
#include "keld/drivers/cache/worker.h"
#include "keld/drivers/testing/keld_boot.h"
#include "keld/drivers/testing/keld_rig.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/testing/benchmark_support.h"

namespace {

constexpr ULONG kBins = 153600;
constexpr ULONG kDirtyPages = 16;
constexpr ULONG kPage = 4096;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "the benchmark's setup failed: %s\n", what);
  std::abort();
}

void BM_FlushPassAgainstLockingEveryBin(benchmark::State& state) {
  ksim::Machine machine(ksim::testing::BenchmarkProfile());
  Require(keld::testing::WriteKeldRegistry(keld::testing::KeldRig{},
                                           {{u"MaxCacheSizeMB", 2400}, {u"MaxHashSize", kBins}}) == STATUS_SUCCESS,
          "the registry");
  ksim::SimDisk* disk = nullptr;
  Require(machine.Boot(keld::testing::InProcessBootPlan({}, &disk)).empty(), "the boot");
  Require(KcSettings.HashTableEntries == kBins, "the bins");
  KcStopBackground(KcDriver.Threads);
  KcDriver.Threads = nullptr;
  KeldPageCache* cache = KcDriver.Cache;
  // Chunks for the pages: the resize worker adds one a pass.
  for (int pass = 0; KcRead(KcDriver.ChunkPool->ChunkCount) < 4; ++pass) {
    Require(pass < 1000, "the chunk pool's growth");
    KcSignalWorker(KcDriver.ChunkPool->ResizeWorker);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    ksim::UserSession user(machine.CreateUserProcess(1000, false));
    Require(KcAddTrackedFileByName(u"E:\\pass.dat", 0xF1) == STATUS_SUCCESS, "the tracked name");
    HANDLE file = nullptr;
    Require(user.OpenFile(u"E:\\pass.dat", CreateOptions(FILE_OPEN_IF, 0), &file) == STATUS_SUCCESS, "the open");
    // Consecutive pages of the file lie in consecutive bins.
    const std::vector<uint8_t> data(kDirtyPages * kPage, 0x6B);
    double own = 0;
    for (auto _ : state) {
      state.PauseTiming();
      Require(user.Write(file, 0, data).Status == STATUS_SUCCESS, "the write");
      Require(KcRead(KcStatistics.DirtyPages) == kDirtyPages, "the dirty pages");
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      KcFlushPass(cache, kDirtyPages, 1);
      own += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Require(KcRead(KcStatistics.DirtyPages) == 0, "the pass wrote every page");
    ULONG found = 0;
    const double peer = ksim::testing::SecondsFor(state.iterations(), [&] {
      for (ULONG bin = 0; bin < kBins; ++bin) {
        KcLockBin(cache, bin);
        for (const KeldCachePage& page : cache->HashTable[bin].Pages) found += page.State == PageDirty;
        KcUnlockBin(cache, bin);
      }
      benchmark::DoNotOptimize(found);
    });
    state.counters["ratio"] = peer > 0 ? own / peer : 0;
    user.Close(file);
  }
  machine.ShutDown();
}
BENCHMARK(BM_FlushPassAgainstLockingEveryBin)->Unit(benchmark::kMicrosecond);

}  // namespace
