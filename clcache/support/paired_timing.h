// Times two ways of doing the same work, interleaved round by round in one run so that
// both see the same machine state, and reports both times per operation and their
// ratio (ours / peer) as benchmark counters. For the benchmarks of this folder.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace vq::benchmarking {

// `ours` and `peer` each do `operations` operations per call.
template <class Ours, class Peer>
void timePair(benchmark::State& state, int rounds, double operations, Ours&& ours, Peer&& peer) {
  using Clock = std::chrono::steady_clock;
  Clock::duration oursTime{}, peerTime{};
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      Clock::time_point start = Clock::now();
      ours();
      Clock::time_point middle = Clock::now();
      peer();
      peerTime += Clock::now() - middle;
      oursTime += middle - start;
    }
  }
  double count = double(state.iterations()) * rounds * operations;
  double oursNs = std::chrono::duration<double, std::nano>(oursTime).count() / count;
  double peerNs = std::chrono::duration<double, std::nano>(peerTime).count() / count;
  // Averaged over the threads of a multi-threaded run (one thread: the value itself).
  state.counters["ours_ns"] = benchmark::Counter(oursNs, benchmark::Counter::kAvgThreads);
  state.counters["peer_ns"] = benchmark::Counter(peerNs, benchmark::Counter::kAvgThreads);
  state.counters["ratio"] = benchmark::Counter(oursNs / peerNs, benchmark::Counter::kAvgThreads);
}

}  // namespace vq::benchmarking
