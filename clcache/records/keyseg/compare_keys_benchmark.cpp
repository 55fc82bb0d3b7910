// CompareKeys on a 16-byte string key against memcmp of the same bytes, over the same
// pairs in the same run; the counter "ratio_to_memcmp" is CompareKeys' time per pair
// over memcmp's. The pairs are letter keys that differ in one byte, at a place drawn
// uniformly from 0-15, so that on average half of each key is compared. Argument 1:
// the segment is case-insensitive (the key of the store's string benchmark), 0: it is
// not.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "clcache/records/keyseg/compare_keys.h"
#include "clcache/records/keyseg/testing/key_bytes.h"

namespace clcache::keyseg {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kKeyBytes = 16;
constexpr size_t kPairs = 4096;

struct Pair {
  uint8_t first[kKeyBytes];
  uint8_t second[kKeyBytes];
};

std::vector<Pair> LetterPairs() {
  std::mt19937 random(16);
  std::vector<Pair> pairs(kPairs);
  for (Pair& p : pairs) {
    for (uint8_t& c : p.first) c = uint8_t((random() % 2 ? 'a' : 'A') + random() % 26);
    std::memcpy(p.second, p.first, kKeyBytes);
    const size_t at = random() % kKeyBytes;
    p.second[at] = uint8_t(p.first[at] == 'z' || p.first[at] == 'Z' ? p.first[at] - 1 : p.first[at] + 1);
  }
  return pairs;
}

void BM_CompareKeysAgainstMemcmp(benchmark::State& state) {
  KeySpec spec;
  spec.segments = {testing::Typed(kTypeString, kKeyBytes, state.range(0) ? kSegmentCaseInsensitive : 0)};
  const std::vector<Pair> pairs = LetterPairs();
  Clock::duration keyseg{}, memcmpTime{};
  int sum = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const Pair& p : pairs) sum += CompareKeys(spec, {{p.first, kKeyBytes}}, {{p.second, kKeyBytes}}, 0);
    auto middle = Clock::now();
    for (const Pair& p : pairs) {
      benchmark::DoNotOptimize(p);
      sum += std::memcmp(p.first, p.second, kKeyBytes) < 0 ? -1 : 1;
    }
    memcmpTime += Clock::now() - middle;
    keyseg += middle - start;
  }
  benchmark::DoNotOptimize(sum);
  const double pairsDone = double(state.iterations() * kPairs);
  const double keysegNs = std::chrono::duration<double, std::nano>(keyseg).count() / pairsDone;
  const double memcmpNs = std::chrono::duration<double, std::nano>(memcmpTime).count() / pairsDone;
  state.counters["keyseg_ns_per_pair"] = keysegNs;
  state.counters["memcmp_ns_per_pair"] = memcmpNs;
  state.counters["ratio_to_memcmp"] = keysegNs / memcmpNs;
}
BENCHMARK(BM_CompareKeysAgainstMemcmp)->Arg(1)->Arg(0);

}  // namespace
}  // namespace clcache::keyseg
