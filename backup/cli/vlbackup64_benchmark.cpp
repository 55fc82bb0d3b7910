// A whole run of vlbackup64 -status, from process start to exit, against a run of the
// status peer (a program that loads the backup API and calls VlBackupGetStatus once),
// both over the fake client interface answering '2' from its script file, on one
// root, interleaved in one run. What vlbackup64 adds is the class library's start and
// the message set's look-up. Reports both times and their ratio (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/cli/testing/program_root.h"
#include "classlib/i18n/testing/locale_variables.h"
#include "platform/win32/testing/child_process.h"


namespace {

// One root for the whole run: the fake answers every status command with '2'.
struct World {
  World() {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    root.script({{42, 0, '2'}});
  }
  vq::i18n::testing::LocaleVariables locale;
  vlbackup::testing::FakeClientRoot root;
};

World& world() {
  static World* w = new World;
  return *w;
}

bool runToEnd(const std::string& program, const std::vector<std::string>& args, int expected) {
  return vqwin::testing::run_to_end(program, args) == expected;
}

void BM_Vlbackup64StatusAgainstTheStatusPeer(benchmark::State& state) {
  world();
  using Clock = std::chrono::steady_clock;
  const std::string folder = vqwin::testing::program_folder();
  const std::string program = folder + "/vlbackup64";
  const std::string peer = folder + "/vlbackup_status_peer";
  auto runProgram = [&] { return runToEnd(program, {"-status"}, 0); };
  auto runPeer = [&] { return runToEnd(peer, {}, 2); };  // BACKUP_OFF
  // Warm both (page cache, the loader's caches), and check that both get their answer.
  if (!runProgram() || !runPeer()) {
    state.SkipWithError("a run did not end with its answer");
    return;
  }
  Clock::duration programTime{}, peerTime{};
  bool programFirst = true;
  for (auto _ : state) {
    // Taking turns at going first, so that neither side always runs on a cache the
    // other has just warmed.
    const Clock::time_point t0 = Clock::now();
    const bool firstOk = programFirst ? runProgram() : runPeer();
    const Clock::time_point t1 = Clock::now();
    const bool secondOk = programFirst ? runPeer() : runProgram();
    const Clock::time_point t2 = Clock::now();
    if (!firstOk || !secondOk) {
      state.SkipWithError("a run did not end with its answer");
      return;
    }
    programTime += programFirst ? t1 - t0 : t2 - t1;
    peerTime += programFirst ? t2 - t1 : t1 - t0;
    programFirst = !programFirst;
  }
  const double n = double(state.iterations());
  const double programUs = std::chrono::duration<double, std::micro>(programTime).count() / n;
  const double peerUs = std::chrono::duration<double, std::micro>(peerTime).count() / n;
  state.counters["vlbackup64_us"] = programUs;
  state.counters["peer_us"] = peerUs;
  state.counters["ratio"] = programUs / peerUs;
}
BENCHMARK(BM_Vlbackup64StatusAgainstTheStatusPeer)->UseRealTime()->MinTime(3.0)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
