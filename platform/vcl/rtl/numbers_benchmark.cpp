// FloatToStr and StrToFloat over 1,000,000 mixed doubles against the standard
// library's conversions of the same values in the same run (the goal: at most 1.5
// times the peer's time). The peer of FloatToStr is std::to_chars with 15 significant
// digits in the general form (fixed or exponent by magnitude, as FloatToStr chooses);
// the peer of StrToFloat is std::from_chars of the texts to_chars wrote. The two
// alternate on chunks of the set; the counter "ratio" is the own time over the peer's.
//
// The values: a fixed pseudo-random mix of magnitudes from 1e-8 to 1e20 (so both
// forms occur), both signs, with one in eight a whole number and one in sixteen a
// short decimal such as 12.5.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/rtl/numbers.h"

namespace {

constexpr size_t kValues = 1'000'000;

struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15u;
  uint64_t Next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 11;
  }
  double Unit() { return static_cast<double>(Next()) / static_cast<double>(uint64_t{1} << 53); }
};

const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    std::vector<double> v;
    v.reserve(kValues);
    Lcg random;
    for (size_t i = 0; i < kValues; ++i) {
      const double magnitude = std::pow(10.0, -8 + 28 * random.Unit());
      double value = magnitude * (1 + random.Unit());
      if (i % 8 == 0) value = std::floor(value);
      if (i % 16 == 1) value = static_cast<double>(random.Next() % 100000) / 8;
      v.push_back(i % 2 == 0 ? value : -value);
    }
    return v;
  }();
  return values;
}

// Each side's texts lie one after the other in one block, so that both read memory
// the same way.
struct Texts {
  std::u16string own_block;
  std::string peer_block;
  std::vector<std::u16string_view> own;  // FloatToStr's
  std::vector<std::string_view> peer;    // to_chars'
};

size_t PeerText(double value, char* out, size_t size) {
  return static_cast<size_t>(std::to_chars(out, out + size, value, std::chars_format::general, 15).ptr - out);
}

const Texts& AllTexts() {
  static const Texts texts = [] {
    Texts t;
    std::vector<size_t> own_ends;
    std::vector<size_t> peer_ends;
    char buffer[64];
    for (double value : Values()) {
      t.own_block += vcl::FloatToStr(value);
      own_ends.push_back(t.own_block.size());
      t.peer_block.append(buffer, PeerText(value, buffer, sizeof buffer));
      peer_ends.push_back(t.peer_block.size());
    }
    for (size_t i = 0, own_start = 0, peer_start = 0; i < own_ends.size(); ++i) {
      t.own.emplace_back(t.own_block.data() + own_start, own_ends[i] - own_start);
      t.peer.emplace_back(t.peer_block.data() + peer_start, peer_ends[i] - peer_start);
      own_start = own_ends[i];
      peer_start = peer_ends[i];
    }
    return t;
  }();
  return texts;
}

constexpr size_t kChunk = 1000;

// Own work and peer alternate on chunks of the same values, so that a change in the
// machine's load meets both alike; the benchmark's time is its own work's, and
// "ratio" its time over the peer's. `own(i)` and `peer(i)` convert value i.
template <class Own, class Peer>
void MeasureAgainst(benchmark::State& state, Own&& own, Peer&& peer) {
  using Clock = std::chrono::steady_clock;
  double own_seconds = 0;
  double peer_seconds = 0;
  for (auto _ : state) {
    double round = 0;
    for (size_t start = 0; start < kValues; start += kChunk) {
      const auto t0 = Clock::now();
      for (size_t i = start; i < start + kChunk; ++i) own(i);
      const auto t1 = Clock::now();
      for (size_t i = start; i < start + kChunk; ++i) peer(i);
      const auto t2 = Clock::now();
      round += std::chrono::duration<double>(t1 - t0).count();
      peer_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    own_seconds += round;
    state.SetIterationTime(round);
  }
  state.counters["ratio"] = peer_seconds > 0 ? own_seconds / peer_seconds : 0;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_FloatToStr(benchmark::State& state) {
  const std::vector<double>& values = Values();
  MeasureAgainst(
      state, [&](size_t i) { benchmark::DoNotOptimize(vcl::FloatToStr(values[i])); },
      [&](size_t i) {
        char buffer[64];
        benchmark::DoNotOptimize(PeerText(values[i], buffer, sizeof buffer));
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_FloatToStr)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StrToFloat(benchmark::State& state) {
  const Texts& texts = AllTexts();
  MeasureAgainst(
      state, [&](size_t i) { benchmark::DoNotOptimize(vcl::StrToFloat(texts.own[i])); },
      [&](size_t i) {
        double value = 0;
        std::from_chars(texts.peer[i].data(), texts.peer[i].data() + texts.peer[i].size(), value);
        benchmark::DoNotOptimize(value);
      });
}
BENCHMARK(BM_StrToFloat)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
