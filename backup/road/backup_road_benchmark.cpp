// The backup road's two commands with 100 files held open: vlbackup64 -on then -off on a
// machine laid out by scripts/install-root whose engine loads the event handler, against
// the two continuous-operation requests the handler sends for those files (operation 42,
// key 4, then key 6, the list with its status room) sent with `vcdectl raw` to the engine
// of a second such machine whose handler is unregistered. Both engines run for the whole
// run, the two sides take turns at going first, and each side is whole process runs, from
// start to exit. What the console adds: the class library's start, the message set, the
// backup API and the handler's work (the open-file list, the durable file list, its log).
// Reports both times and their ratio (goal: at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backup/eventhook/testing/engine_commands.h"
#include "backup/road/testing/installed_root.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/child_process.h"

namespace {

constexpr int kFiles = 100;
// Room per file for its status in a reply, as the handler gives it.
constexpr size_t kStatusRoom = 9;

std::string fileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "C:\\KORDB\\DATA\\F%03d.DAT", i);
  return name;
}

// One installed machine with its engine and the files held open in it. The
// environment (KORDB_ROOT, VCDE_SOCKET) names the machine made last; use() points it
// at this one for the programs started next.
class Machine {
 public:
  explicit Machine(bool handler) {
    if (!handler) installed_.unregisterHandler();
    ok_ = engine_.start();
    for (int i = 0; ok_ && i < kFiles; ++i) {
      ok_ = sweh::testing::runVcdectl(installed_.root(), {"create", fileName(i), "--reclen", "128", "--keylen", "16"}) ==
            0;
      if (ok_) held_.push_back(std::make_unique<sweh::testing::HeldFile>(fileName(i)));
      ok_ = ok_ && held_.back()->held();
    }
  }

  bool ok() const { return ok_; }
  void use() const {
    ::setenv("KORDB_ROOT", installed_.root().path().c_str(), 1);
    ::setenv("VCDE_SOCKET", engine_.socketPath().c_str(), 1);
  }
  std::string bin() const { return installed_.bin(); }
  // How many files the engine has in continuous operation.
  int continuous() const {
    std::string out;
    if (sweh::testing::runVcdectl(installed_.root(), {"co-list"}, &out) != 0) return -1;
    int lines = 0;
    for (char c : out) lines += c == '\n';
    return lines;
  }

 private:
  road::testing::InstalledRoot installed_;
  vcde::testing::EngineProcess engine_{installed_.root()};
  std::vector<std::unique_ptr<sweh::testing::HeldFile>> held_;
  bool ok_ = false;
};

struct World {
  Machine withHandler{true};
  Machine withoutHandler{false};
};

World& world() {
  static World w;
  return w;
}

bool runToEnd(const std::string& program, const std::vector<std::string>& args, int expected) {
  return vqwin::testing::run_to_end(program, args) == expected;
}

void BM_Vlbackup64OnOffAgainstTheContinuousOperationRequests(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  World& w = world();
  if (!w.withHandler.ok() || !w.withoutHandler.ok()) {
    state.SkipWithError("a machine did not come up with its files held open");
    return;
  }
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "C.UTF-8", 1);
  std::string list;
  for (int i = 0; i < kFiles; ++i) list += (i ? ",\"" : "\"") + fileName(i) + "\"";
  const std::string dataLength = std::to_string(list.size() + kStatusRoom * kFiles);
  const std::string vlbackup64 = w.withHandler.bin() + "/vlbackup64";
  const std::string vcdectl = w.withoutHandler.bin() + "/vcdectl";
  auto console = [&] {
    w.withHandler.use();
    const Clock::time_point start = Clock::now();
    const bool ok = runToEnd(vlbackup64, {"-on"}, 0) && runToEnd(vlbackup64, {"-off"}, 0);
    return ok ? Clock::now() - start : Clock::duration::min();
  };
  auto requests = [&] {
    w.withoutHandler.use();
    const Clock::time_point start = Clock::now();
    const bool ok = runToEnd(vcdectl, {"raw", "42", "4", "--text", list, "--datalen", dataLength}, 0) &&
                    runToEnd(vcdectl, {"raw", "42", "6", "--text", list, "--datalen", dataLength}, 0);
    return ok ? Clock::now() - start : Clock::duration::min();
  };
  // Warm both (page cache, the loader's caches), and check that each side puts the 100
  // files into continuous operation and takes them out again.
  w.withHandler.use();
  const bool consoleOn = runToEnd(vlbackup64, {"-on"}, 0) && w.withHandler.continuous() == kFiles;
  const bool consoleOff = runToEnd(vlbackup64, {"-off"}, 0) && w.withHandler.continuous() == 0;
  w.withoutHandler.use();
  const bool requestOn = runToEnd(vcdectl, {"raw", "42", "4", "--text", list, "--datalen", dataLength}, 0) &&
                         w.withoutHandler.continuous() == kFiles;
  const bool requestOff = runToEnd(vcdectl, {"raw", "42", "6", "--text", list, "--datalen", dataLength}, 0) &&
                          w.withoutHandler.continuous() == 0;
  if (!consoleOn || !consoleOff || !requestOn || !requestOff) {
    state.SkipWithError("a side did not take the 100 files into continuous operation and out again");
    return;
  }
  Clock::duration consoleTime{}, requestsTime{};
  bool consoleFirst = true;
  for (auto _ : state) {
    const Clock::duration first = consoleFirst ? console() : requests();
    const Clock::duration second = consoleFirst ? requests() : console();
    if (first == Clock::duration::min() || second == Clock::duration::min()) {
      state.SkipWithError("a run did not end with success");
      return;
    }
    consoleTime += consoleFirst ? first : second;
    requestsTime += consoleFirst ? second : first;
    consoleFirst = !consoleFirst;
  }
  const double n = double(state.iterations());
  const double consoleUs = std::chrono::duration<double, std::micro>(consoleTime).count() / n;
  const double requestsUs = std::chrono::duration<double, std::micro>(requestsTime).count() / n;
  state.counters["vlbackup64_us"] = consoleUs;
  state.counters["requests_us"] = requestsUs;
  state.counters["ratio"] = consoleUs / requestsUs;
}
BENCHMARK(BM_Vlbackup64OnOffAgainstTheContinuousOperationRequests)
    ->UseRealTime()
    ->MinTime(3.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
