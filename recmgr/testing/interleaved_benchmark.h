// What the record-access library's benchmarks against the engine stand-in share: the
// pin of the program (and the engine it starts afterwards, which inherits it) to one
// processor, and the interleaved run of a library call against its bare peer.
#pragma once

#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <cstdint>

namespace recmgr::testing {

// Pins this program to the first processor it may use, so that a round trip to an
// engine started afterwards costs a switch between the two, not the wake-up of an idle
// virtual processor, which swings from run to run by more than the figures measured.
inline void pinToOneProcessor() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    return;
  }
}

// Runs `library` and `bare` `rounds` times `batch` calls each, the two taking turns at
// going first, and reports their times per call and the ratio. Batches keep the
// clock's own cost out of calls that take nanoseconds. A side answers non-zero on a
// failure.
template <class Library, class Bare>
void interleaved(benchmark::State& state, int rounds, int batch, Library&& library, Bare&& bare) {
  auto run = [&](auto& side) {
    int32_t failed = 0;
    for (int k = 0; k < batch; ++k) failed |= side();
    return failed;
  };
  using Clock = std::chrono::steady_clock;
  Clock::duration libraryTime{}, bareTime{};
  int64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      const bool libraryFirst = (i & 1) == 0;
      Clock::time_point t0 = Clock::now();
      if (libraryFirst ? run(library) : run(bare)) state.SkipWithError("request failed");
      Clock::time_point t1 = Clock::now();
      if (libraryFirst ? run(bare) : run(library)) state.SkipWithError("request failed");
      Clock::time_point t2 = Clock::now();
      libraryTime += libraryFirst ? t1 - t0 : t2 - t1;
      bareTime += libraryFirst ? t2 - t1 : t1 - t0;
    }
    total += int64_t(rounds) * batch;
  }
  double libraryNs = std::chrono::duration<double, std::nano>(libraryTime).count() / double(total);
  double bareNs = std::chrono::duration<double, std::nano>(bareTime).count() / double(total);
  state.counters["recmgr_ns"] = libraryNs;
  state.counters["bare_ns"] = bareNs;
  state.counters["ratio"] = libraryNs / bareNs;
}

}  // namespace recmgr::testing
