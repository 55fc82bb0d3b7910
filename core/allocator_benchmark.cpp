// vqcore::operator new / delete of 64 bytes against malloc / free.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/vq_core.h"

namespace {

void BM_VqcoreNewDelete64(benchmark::State& state) {
  for (auto _ : state) {
    void* p = vqcore::operator new(64);
    // Makes the pointer count as used, so the compiler cannot drop the whole pair. The malloc
    // benchmark has the same loop shape, which keeps the two times comparable.
    benchmark::DoNotOptimize(p);
    vqcore::operator delete(p);
  }
}
BENCHMARK(BM_VqcoreNewDelete64);

void BM_MallocFree64(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(64);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocFree64);

}  // namespace
