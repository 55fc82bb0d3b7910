// Taking and returning a chain of 8 blocks (a page's worth) against malloc(4096) and
// free. Goal: "ratio" at most 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "keld/drivers/cache/chunk_pool.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/fast_map.h"
#include "keld/drivers/cache/memory_samples.h"
#include "keld/drivers/cache/spin_lock_mode.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/benchmark_support.h"

namespace {

void BM_TakeAndReturnEightBlocks(benchmark::State& state) {
  ksim::Machine machine(ksim::testing::BenchmarkProfile());
  KcSettings = KeldCacheSettings{};
  KcStatistics = KeldCacheStatistics{};
  KcSettings.BlocksPerChunk = 512;
  KcDetectSpinLockMode();  // try-lock on the multiprocessor machine, as a loaded driver
  KcSampleInstalledMemory();
  KcFastMap* map = KcCreateFastMap();
  KcChunkPool* pool = map ? KcCreateChunkPool(8, 512, 1, 100, map) : nullptr;
  if (!pool) {
    state.SkipWithError("no chunk pool");
    if (map) KcFreeFastMap(map);
    return;
  }
  while (pool->ChunkCount < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  KcAddChunk(pool);  // above the minimum: no take wakes the worker
  ksim::testing::MeasureAgainst(
      state,
      [pool] {
        KcBlockLink* chain = KcTakeBlocks(pool, 8);
        benchmark::DoNotOptimize(chain);
        KcReturnBlocks(pool, chain);
      },
      [] {
        void* block = std::malloc(4096);
        benchmark::DoNotOptimize(block);
        std::free(block);
      });
  KcFreeChunkPool(pool);
  KcFreeFastMap(map);
}
BENCHMARK(BM_TakeAndReturnEightBlocks);

}  // namespace
