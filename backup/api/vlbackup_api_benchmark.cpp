// VlBackupGetStatus against the bare client interface: the same two requests (the
// status command, operation 42, then the reset, operation 28) sent straight through
// vcdeID, to the same engine stand-in (no event handler), interleaved in one run.
// Reports both round trips and their ratio (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "backup/api/testing/status_command_buffers.h"
#include "backup/api/testing/vcdectl_install.h"
#include "backup/api/vlbackup_api.h"
#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// One stand-in root, one engine and one installation for the whole run.
struct World {
  World() : engine(root) {
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
};

World& world() {
  static World* w = new World;
  return *w;
}

void bareStatusRoundTrip() {
  vlbackupapi::testing::StatusCommandBuffers b;
  b.useStatusIdentity();
  vcdeID(42, b.position, b.data, &b.dataLength, 2, b.key, &b.keyLength, 255, -1, b.client);
  vcdeID(28, b.position, b.data, &b.dataLength, 2, b.key, &b.keyLength, 255, -1, b.client);
}

void BM_GetStatusAgainstBareVcdeId(benchmark::State& state) {
  world();
  using Clock = std::chrono::steady_clock;
  // Warm both paths: the API loads its library, each side connects.
  if (VlBackupGetStatus() != BACKUP_INSTALL_ERROR) {
    state.SkipWithError("unexpected status");
    return;
  }
  bareStatusRoundTrip();
  Clock::duration api{}, bare{};
  bool apiFirst = true;
  for (auto _ : state) {
    // Taking turns at going first, so that neither side always meets an engine
    // thread that has just gone idle.
    Clock::time_point t0 = Clock::now();
    if (apiFirst) {
      benchmark::DoNotOptimize(VlBackupGetStatus());
    } else {
      bareStatusRoundTrip();
    }
    Clock::time_point t1 = Clock::now();
    if (apiFirst) {
      bareStatusRoundTrip();
    } else {
      benchmark::DoNotOptimize(VlBackupGetStatus());
    }
    Clock::time_point t2 = Clock::now();
    api += apiFirst ? t1 - t0 : t2 - t1;
    bare += apiFirst ? t2 - t1 : t1 - t0;
    apiFirst = !apiFirst;
  }
  double n = double(state.iterations());
  double apiNs = std::chrono::duration<double, std::nano>(api).count() / n;
  double bareNs = std::chrono::duration<double, std::nano>(bare).count() / n;
  state.counters["api_ns"] = apiNs;
  state.counters["bare_ns"] = bareNs;
  state.counters["ratio"] = apiNs / bareNs;
}
BENCHMARK(BM_GetStatusAgainstBareVcdeId)->UseRealTime()->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
