// The class library against its standard peers, in the same run; the counter "ratio"
// is the own time over the peer's (each iteration runs a chunk of the own operation,
// then the same chunk of the peer's, timed apart).
//
// - BeginRead/EndRead of TMultiReadExclusiveWriteSynchronizer against
//   std::shared_mutex lock_shared/unlock_shared, uncontended (one thread) and with
//   two reading threads (goal: at most 2 times).
// - Find in a sorted case-insensitive TStringList of 10,000 names against
//   std::map::find with the same comparison (goal: at most 1.5 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/classes/synchronizer.h"
#include "platform/vcl/rtl/text.h"
#include "platform/win32/testing/idle_second_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(benchmark::State& state, double own, double peer) {
  state.counters["own_ns"] = benchmark::Counter(own * 1e9, benchmark::Counter::kAvgIterations);
  state.counters["peer_ns"] = benchmark::Counter(peer * 1e9, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = benchmark::Counter(peer > 0 ? own / peer : 0, benchmark::Counter::kAvgThreads);
}

constexpr int kReadChunk = 10000;

vcl::TMultiReadExclusiveWriteSynchronizer* TheSync() {
  static auto* sync = vcl::New<vcl::TMultiReadExclusiveWriteSynchronizer>();
  return sync;
}

std::shared_mutex& ThePeer() {
  static std::shared_mutex mutex;
  return mutex;
}

void BM_ReadLock(benchmark::State& state) {
  // With one thread, keep a second one alive: a lone thread is no real caller.
  vqwin::testing::IdleSecondThread idle(state.threads() == 1);
  vcl::TMultiReadExclusiveWriteSynchronizer* sync = TheSync();
  std::shared_mutex& peer = ThePeer();
  double own = 0, theirs = 0;
  for (auto _ : state) {
    own += Seconds([&] {
      for (int i = 0; i < kReadChunk; ++i) {
        sync->BeginRead();
        sync->EndRead();
      }
    });
    theirs += Seconds([&] {
      for (int i = 0; i < kReadChunk; ++i) {
        peer.lock_shared();
        peer.unlock_shared();
      }
    });
  }
  Report(state, own / kReadChunk, theirs / kReadChunk);
}
BENCHMARK(BM_ReadLock)->Threads(1)->Threads(2)->UseRealTime();

struct CaseInsensitive {
  bool operator()(const std::u16string& a, const std::u16string& b) const { return vcl::AnsiCompareText(a, b) < 0; }
};

void BM_SortedFind(benchmark::State& state) {
  constexpr int kNames = 10000;
  vcl::Scoped<vcl::TStringList> list(vcl::New<vcl::TStringList>());
  list->SetSorted(true);
  std::map<std::u16string, int, CaseInsensitive> peer;
  std::vector<std::u16string> probes;
  for (int i = 0; i < kNames; ++i) {
    std::u16string name = u"Table_" + vcl::String(1, static_cast<char16_t>(u'A' + i % 26));
    for (char c : std::to_string(i * 7919 % 100003)) name += static_cast<char16_t>(c);
    list->Add(name);
    peer.emplace(name, i);
    probes.push_back(vcl::AnsiLowerCase(name));
  }
  double own = 0, theirs = 0;
  int64_t found = 0;
  for (auto _ : state) {
    own += Seconds([&] {
      for (const auto& p : probes) {
        int32_t index = 0;
        found += list->Find(p, index);
      }
    });
    theirs += Seconds([&] {
      for (const auto& p : probes) found += peer.find(p) != peer.end();
    });
  }
  benchmark::DoNotOptimize(found);
  Report(state, own / kNames, theirs / kNames);
}
BENCHMARK(BM_SortedFind)->UseRealTime();

}  // namespace
