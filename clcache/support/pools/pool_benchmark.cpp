// The pools against their peers, interleaved in one run; each reports both times per
// operation and their ratio. Single-thread PoolAlloc + PoolFree of 424 bytes against
// glibc malloc/free (goal: at most 1); the thread-safe pool on one thread against the
// single-thread pool (goal: at most 2) and on four threads against glibc (reported);
// HandlePoolGetPointer over 10,000 live handles against std::unordered_map::find
// (goal: at most 1.5); an acre batch of 8 and its frees against 8 x malloc(548)/free
// (goal: at most 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <vector>

#include "clcache/support/paired_timing.h"
#include "clcache/support/pools/pool_api.h"

namespace {

using vq::benchmarking::timePair;

constexpr uint32_t kElement = 424;
constexpr int kBatch = 1000;

CVQPool* makePool(int32_t kind) {
  CVQPool* pool = nullptr;
  PoolCreate(kind, kElement, "benchmark", &pool);
  return pool;
}

// kBatch alloc/free pairs, a few blocks held at a time as a caller holds records.
void poolPairs(CVQPool* pool) {
  void* blocks[8];
  for (int i = 0; i < kBatch; i += 8) {
    for (void*& block : blocks) PoolAlloc(pool, &block);
    benchmark::DoNotOptimize(blocks);
    for (void* block : blocks) PoolFree(pool, block);
  }
}

void mallocPairs(size_t bytes) {
  void* blocks[8];
  for (int i = 0; i < kBatch; i += 8) {
    for (void*& block : blocks) block = std::malloc(bytes);
    benchmark::DoNotOptimize(blocks);
    for (void* block : blocks) std::free(block);
  }
}

void BM_SingleThreadPoolAgainstMalloc(benchmark::State& state) {
  CVQPool* pool = makePool(2);
  timePair(state, 2000, kBatch, [&] { poolPairs(pool); }, [] { mallocPairs(kElement); });
  PoolDestroy(pool);
}
BENCHMARK(BM_SingleThreadPoolAgainstMalloc)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_ThreadSafePoolOneThreadAgainstSingleThread(benchmark::State& state) {
  CVQPool* mt = makePool(1);
  CVQPool* st = makePool(2);
  timePair(state, 2000, kBatch, [&] { poolPairs(mt); }, [&] { poolPairs(st); });
  PoolDestroy(mt);
  PoolDestroy(st);
}
BENCHMARK(BM_ThreadSafePoolOneThreadAgainstSingleThread)->UseRealTime()->Iterations(1)->Repetitions(3);

// Four threads at once, each doing `rounds` batches.
template <class Work>
void onFourThreads(int rounds, Work work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) work();
    });
  for (std::thread& thread : threads) thread.join();
}

void BM_ThreadSafePoolFourThreadsAgainstMalloc(benchmark::State& state) {
  CVQPool* mt = makePool(1);
  timePair(
      state, 5, 4.0 * 200 * kBatch, [&] { onFourThreads(200, [&] { poolPairs(mt); }); },
      [] { onFourThreads(200, [] { mallocPairs(kElement); }); });
  PoolDestroy(mt);
}
BENCHMARK(BM_ThreadSafePoolFourThreadsAgainstMalloc)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_HandleLookUpAgainstUnorderedMap(benchmark::State& state) {
  CVQHandlePool* pool = nullptr;
  HandlePoolCreate(2, kElement, nullptr, &pool);
  HandlePoolSetFirstHandle(pool, 1);
  std::vector<uint32_t> handles;
  std::unordered_map<uint32_t, void*> map;
  for (int i = 0; i < 10000; ++i) {
    uint32_t handle = 0;
    void* address = nullptr;
    HandlePoolAlloc(pool, &handle, &address);
    handles.push_back(handle);
    map.emplace(handle, address);
  }
  // A fixed scattered order, the same for both sides.
  std::vector<uint32_t> order;
  for (size_t i = 0; i < handles.size(); ++i) order.push_back(handles[(i * 7919) % handles.size()]);
  timePair(
      state, 200, double(order.size()),
      [&] {
        for (uint32_t handle : order) {
          void* address = nullptr;
          HandlePoolGetPointer(pool, handle, &address);
          benchmark::DoNotOptimize(address);
        }
      },
      [&] {
        for (uint32_t handle : order) {
          auto found = map.find(handle);
          benchmark::DoNotOptimize(found->second);
        }
      });
  PoolDestroy(pool);
}
BENCHMARK(BM_HandleLookUpAgainstUnorderedMap)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_AcreBatchAgainstMalloc(benchmark::State& state) {
  CVQCachePool* pool = nullptr;
  AcrePoolCreate(0, 516, &pool);
  PoolSetGrowth(pool, 64);
  timePair(
      state, 2000, kBatch / 8,
      [&] {
        void* blocks[8];
        for (int i = 0; i < kBatch / 8; ++i) {
          PoolAllocBatch(pool, blocks, 8);
          benchmark::DoNotOptimize(blocks);
          for (void* block : blocks) PoolFree(pool, block);
        }
      },
      [] {
        void* blocks[8];
        for (int i = 0; i < kBatch / 8; ++i) {
          for (void*& block : blocks) block = std::malloc(548);
          benchmark::DoNotOptimize(blocks);
          for (void* block : blocks) std::free(block);
        }
      });
  PoolDestroy(pool);
}
BENCHMARK(BM_AcreBatchAgainstMalloc)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
