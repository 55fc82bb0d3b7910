// The dynamic buffer table's get and put of each size class, on 1 and 8 threads,
// against glibc malloc/free and std::pmr::synchronized_pool_resource of the same sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory_resource>

#include "clcache/support/buffers/dyna_buf.h"
#include "clcache/support/paired_timing.h"

namespace {

constexpr int kBatch = 16;  // buffers held at once per round

VcdeDynaBufTable& table() {
  // A function-local static is initialised once even when eight threads arrive together, so no
  // thread can clear lists that another already uses.
  static VcdeDynaBufTable* t = [] {
    auto* made = new VcdeDynaBufTable{};
    VcdeDynaBufInit(made);
    return made;
  }();
  return *t;
}

uint32_t sizeOf(const benchmark::State& state) { return VcdeDynaBufTable::kSmallest << state.range(0); }

// The volatile write keeps the compiler from dropping an allocation whose memory is otherwise
// unused.
void touch(void* p) {
  static_cast<volatile char*>(p)[0] = 1;
  benchmark::DoNotOptimize(p);
}

void dynaBuf(uint32_t size) {
  void* held[kBatch];
  uint32_t sizes[kBatch];
  for (int i = 0; i < kBatch; ++i) {
    // Get replaces the size with the class size, so each slot keeps its own answer for the
    // matching put.
    sizes[i] = size;
    held[i] = VcdeDynaBufGet(&table(), &sizes[i]);
    touch(held[i]);
  }
  for (int i = 0; i < kBatch; ++i) VcdeDynaBufPut(&table(), held[i], sizes[i]);
}

void BM_DynaBufVsMalloc(benchmark::State& state) {
  uint32_t size = sizeOf(state);
  // 2.0 * kBatch is 32: sixteen gets and sixteen puts in one round.
  vq::benchmarking::timePair(state, 8, 2.0 * kBatch, [&] { dynaBuf(size); },
                             [&] {
                               void* held[kBatch];
                               for (void*& p : held) {
                                 p = std::malloc(size);
                                 touch(p);
                               }
                               for (void* p : held) std::free(p);
                             });
}
// The range 0 to 7 is the size class, which sizeOf turns into 2048 to 262144 bytes.
BENCHMARK(BM_DynaBufVsMalloc)->DenseRange(0, 7)->Threads(1)->Threads(8)->UseRealTime();

void BM_DynaBufVsSynchronizedPool(benchmark::State& state) {
  // Static, so all threads share one pool as they share one table. The 0 leaves the blocks per
  // chunk to the library, and kLargest asks it to pool blocks up to the table's largest class.
  static std::pmr::synchronized_pool_resource pool(std::pmr::pool_options{0, VcdeDynaBufTable::kLargest});
  uint32_t size = sizeOf(state);
  vq::benchmarking::timePair(state, 8, 2.0 * kBatch, [&] { dynaBuf(size); },
                             [&] {
                               void* held[kBatch];
                               for (void*& p : held) {
                                 p = pool.allocate(size);
                                 touch(p);
                               }
                               // A memory resource must be given the same size at deallocation as
                               // at allocation.
                               for (void* p : held) pool.deallocate(p, size);
                             });
}
BENCHMARK(BM_DynaBufVsSynchronizedPool)->DenseRange(0, 7)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
