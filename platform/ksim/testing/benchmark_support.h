// What the kernel's benchmarks share: the machine they run on (real clock, verifier off,
// flat windows) and the timing of a loop against its peer in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/ksim/system/machine_profile.h"

namespace ksim::testing {

inline MachineProfile BenchmarkProfile(WindowMode windows = WindowMode::kFlat) {
  MachineProfile profile = MachineProfile::Standard();
  profile.clock = ClockMode::kReal;
  profile.verifier = false;
  profile.windows = windows;
  profile.checked_windows = false;
  return profile;
}

template <class Work>
double SecondsFor(benchmark::IterationCount iterations, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `work` in the benchmark's loop, then `peer` for as many rounds; the counter
// "ratio" is the loop's time over the peer's. Answers the seconds `work` took.
template <class Work, class Peer>
double MeasureAgainst(benchmark::State& state, Work&& work, Peer&& peer) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) work();
  const double own = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double other = SecondsFor(state.iterations(), peer);
  state.counters["ratio"] = other > 0 ? own / other : 0;
  return own;
}

}  // namespace ksim::testing
