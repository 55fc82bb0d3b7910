// Writing the 14 position bytes (41-54) through the position block's accessors against
// one memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "clcache/request/position_block.h"
#include "clcache/support/paired_timing.h"

namespace {

// Times four accessor calls against a single 14-byte copy into the same block, 64 rounds a side,
// to show what field-by-field writing costs.
void BM_PositionWriteVsMemcpy(benchmark::State& state) {
  alignas(8) uint8_t bytes[128] = {};
  alignas(8) uint8_t source[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  VcdePositionBlock block(bytes);
  constexpr int kOps = 64;
  uint32_t current = 0x01020304, previous = 0x05060708, next = 0x090A0B0C;
  vq::benchmarking::timePair(state, 8, kOps,
                             [&] {
                               for (int i = 0; i < kOps; ++i) {
                                 // Makes the compiler treat the value as possibly changed, so it
                                 // cannot fold it into the store as a constant.
                                 benchmark::DoNotOptimize(current);
                                 block.setCurrentRecord(current);
                                 block.setPreviousDuplicate(previous);
                                 block.setNextDuplicate(next);
                                 // The fourth write completes the run: 4 + 4 + 4 + 2 bytes from
                                 // offset 41 end at 54, so both sides cover the same bytes.
                                 block.setKeyNumber(int16_t(i));
                                 benchmark::ClobberMemory();
                               }
                             },
                             [&] {
                               for (int i = 0; i < kOps; ++i) {
                                 benchmark::DoNotOptimize(source);
                                 std::memcpy(bytes + VcdePositionBlock::kCurrentRecord, source, 14);
                                 // Acts as a compiler barrier between rounds, matching the one on
                                 // the accessor side.
                                 benchmark::ClobberMemory();
                               }
                             });
}
BENCHMARK(BM_PositionWriteVsMemcpy);

}  // namespace
