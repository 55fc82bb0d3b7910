// DefaultToUtf8 of a 200-byte CP1252 text against glibc iconv doing the same conversion
// (its converter opened once, as a caller of iconv keeps it), interleaved in one run.
// Reports both times per conversion and their ratio (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "classlib/vqcl_init.h"
#include "clcache/support/text_encoding.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string sample() {
  std::string text;
  for (int i = 0; text.size() < 200; ++i) text += (i % 9 == 0) ? '\xE9' : char('a' + i % 26);
  return text;
}

void BM_DefaultToUtf8AgainstIconv(benchmark::State& state) {
  setenv("KORDB_ENCODING", "CP1252", 1);
  VQCLLibInit();
  TextEncodingInit(nullptr);
  std::string text = sample();
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  char ours[TextEncodingRoom(200)];
  char theirs[TextEncodingRoom(200)];
  Clock::duration oursTime{}, theirsTime{};
  constexpr int kRounds = 10000;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      Clock::time_point start = Clock::now();
      DefaultToUtf8(ours, text.c_str());
      benchmark::DoNotOptimize(ours);
      Clock::time_point middle = Clock::now();
      char* in = text.data();
      size_t inLeft = text.size() + 1;
      char* to = theirs;
      size_t outLeft = sizeof theirs;
      iconv(cd, &in, &inLeft, &to, &outLeft);
      benchmark::DoNotOptimize(theirs);
      theirsTime += Clock::now() - middle;
      oursTime += middle - start;
    }
  }
  double rounds = double(state.iterations()) * kRounds;
  double oursNs = std::chrono::duration<double, std::nano>(oursTime).count() / rounds;
  double theirsNs = std::chrono::duration<double, std::nano>(theirsTime).count() / rounds;
  state.counters["layer_ns"] = oursNs;
  state.counters["iconv_ns"] = theirsNs;
  state.counters["ratio"] = oursNs / theirsNs;
  iconv_close(cd);
  TextEncodingReset();
  VQCLLibUninit();
}

BENCHMARK(BM_DefaultToUtf8AgainstIconv)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
