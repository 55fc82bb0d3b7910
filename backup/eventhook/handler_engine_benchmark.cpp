// The handler in the engine against the same engine without it, or with backup mode
// off, all in one run and interleaved:
// - inserts into a file in continuous operation: the handler loaded with backup mode
//   on, against an engine without a hook module whose file another client put into
//   continuous operation (`vcdectl raw 42 0`); goal: a ratio of at least 0.9;
// - open-and-close pairs on a file already in backup mode, against the same pairs with
//   backup mode off; goal: a ratio of at least 0.5;
// - a VlBackupGetStatus round trip with the handler loaded, against the same call to an
//   engine without a hook module; goal: a ratio of at most 1.2.
//
// Three stand-in machines, each with its own engine. Each side's requests run on one
// thread of its own, whose connections (one per thread, in the client interface and in
// the backup API's copy of it) were made while that machine's socket was the current
// one; every call is timed on that thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "backup/eventhook/testing/installed_handler.h"
#include "core/testing/worker_thread.h"
#include "platform/vcde/ctl/engine_file.h"
#include "platform/vcde/ctl/test_records.h"

namespace {

using Clock = std::chrono::steady_clock;
using sweh::testing::InstalledHandler;

// The inserts' file, and the file of the open-and-close pairs, which no insert grows.
constexpr char kFile[] = "C:\\DATA\\BENCH.DAT";
constexpr char kPairsFile[] = "C:\\DATA\\PAIRS.DAT";
constexpr size_t kRecordLength = 32;

// One machine: its engine with the two files made, and the thread that talks to it.
class Side {
 public:
  enum class Mode { kBackupOn, kBackupOff, kNoHook };

  explicit Side(Mode mode)
      : handler_(mode == Mode::kNoHook ? InstalledHandler::Hook::kNone : InstalledHandler::Hook::kRegistered) {
    // The machine's root and socket are the current ones until the next side is made.
    if (!handler_.start()) std::abort();
    for (const char* file : {kFile, kPairsFile}) {
      if (handler_.vcdectl({"create", file, "--reclen", std::to_string(kRecordLength), "--keylen",
                            std::to_string(vcde::ctl::kRecordTagLength)}) != 0) {
        std::abort();
      }
    }
    if (mode == Mode::kNoHook) {
      const std::string list = std::string("\"") + kFile + "\",\"" + kPairsFile + "\"";
      if (handler_.vcdectl({"raw", "42", "0", "--text", list, "--datalen", std::to_string(list.size() + 18)}) != 0) {
        std::abort();
      }
    }
    const bool ready = worker_.run([&] {
      // The writer's and the holder's opens make the files ones the engine has open when
      // ON asks.
      if (writer_.open(kFile) != 0 || holder_.open(kPairsFile) != 0) return false;
      const VlBackupStatus status = VlBackupGetStatus();
      if (mode == Mode::kBackupOn) return status == BACKUP_OFF && VlBackupSetOn() == BACKUP_ON;
      return status == (mode == Mode::kNoHook ? BACKUP_INSTALL_ERROR : BACKUP_OFF);
    });
    if (!ready || (mode != Mode::kBackupOff && handler_.continuous().size() != 2)) std::abort();
  }

  // Each timed on the side's thread; a failed request ends the run.
  Clock::duration insert(int count) {
    return timed([&] {
      for (int i = 0; i < count; ++i) {
        if (writer_.insert(vcde::ctl::makeRecord(1, next_++, kRecordLength)) != 0) std::abort();
      }
    });
  }
  Clock::duration openAndClose(int pairs) {
    return timed([&] {
      for (int i = 0; i < pairs; ++i) {
        vcde::ctl::EngineFile file;
        if (file.open(kPairsFile) != 0 || file.close() != 0) std::abort();
      }
    });
  }
  Clock::duration status() {
    return timed([] { benchmark::DoNotOptimize(VlBackupGetStatus()); });
  }

 private:
  template <class Work>
  Clock::duration timed(Work work) {
    return worker_.run([&] {
      const Clock::time_point start = Clock::now();
      work();
      return Clock::now() - start;
    });
  }

  InstalledHandler handler_;
  vq::core::testing::WorkerThread worker_;
  vcde::ctl::EngineFile writer_;  // used on worker_ only
  vcde::ctl::EngineFile holder_;  // worker_ only
  uint32_t next_ = 0;             // the next record's index; worker_ only
};

struct World {
  Side on{Side::Mode::kBackupOn};
  Side off{Side::Mode::kBackupOff};
  Side bare{Side::Mode::kNoHook};
};

World& world() {
  static World* w = new World;
  return *w;
}

// Runs `measure` on two sides by turns, so that neither always goes first, and reports
// each side's rate of `units` per iteration and the ratio of the first to the second.
template <class Measure>
void compare(benchmark::State& state, Side& first, Side& second, Measure measure, const char* firstName,
             const char* secondName, bool ratioOfTimes) {
  Clock::duration firstTime{}, secondTime{};
  bool firstGoesFirst = true;
  for (auto _ : state) {
    if (firstGoesFirst) {
      firstTime += measure(first);
      secondTime += measure(second);
    } else {
      secondTime += measure(second);
      firstTime += measure(first);
    }
    firstGoesFirst = !firstGoesFirst;
  }
  const double n = double(state.iterations());
  const double firstNs = std::chrono::duration<double, std::nano>(firstTime).count() / n;
  const double secondNs = std::chrono::duration<double, std::nano>(secondTime).count() / n;
  state.counters[firstName] = firstNs;
  state.counters[secondName] = secondNs;
  // A ratio of rates for throughput, of times for a round trip.
  state.counters["ratio"] = ratioOfTimes ? firstNs / secondNs : secondNs / firstNs;
}

constexpr int kInsertsPerTurn = 100;
constexpr int kPairsPerTurn = 20;

void BM_InsertsInBackupModeAgainstContinuousOperationWithoutHook(benchmark::State& state) {
  World& w = world();
  compare(
      state, w.on, w.bare, [](Side& side) { return side.insert(kInsertsPerTurn); }, "handler_ns_per_100",
      "bare_ns_per_100", false);
}
BENCHMARK(BM_InsertsInBackupModeAgainstContinuousOperationWithoutHook)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BM_OpenCloseInBackupModeAgainstBackupModeOff(benchmark::State& state) {
  World& w = world();
  compare(
      state, w.on, w.off, [](Side& side) { return side.openAndClose(kPairsPerTurn); }, "on_ns_per_20", "off_ns_per_20",
      false);
}
BENCHMARK(BM_OpenCloseInBackupModeAgainstBackupModeOff)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BM_GetStatusWithHandlerAgainstNoHook(benchmark::State& state) {
  World& w = world();
  compare(
      state, w.off, w.bare, [](Side& side) { return side.status(); }, "handler_ns", "bare_ns", true);
}
BENCHMARK(BM_GetStatusWithHandlerAgainstNoHook)->UseRealTime()->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly();

}  // namespace
