// DefaultToUtf8 of a 200-byte CP1252 text against glibc iconv doing the same
// conversion (with a converter opened once, as a caller of iconv would keep it), in one
// run; the counter "ratio" of the layer's case is its time over iconv's.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "classlib/vqcl_init.h"
#include "clcache/support/text_encoding.h"

namespace {

std::string sample() {
  std::string text;
  for (int i = 0; text.size() < 200; ++i) text += (i % 9 == 0) ? '\xE9' : char('a' + i % 26);
  return text;
}

double iconvNanos = 0;

void BM_IconvCp1252ToUtf8(benchmark::State& state) {
  std::string text = sample();
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  char out[TextEncodingRoom(200)];
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    char* in = text.data();
    size_t inLeft = text.size() + 1;
    char* to = out;
    size_t outLeft = sizeof out;
    iconv(cd, &in, &inLeft, &to, &outLeft);
    benchmark::DoNotOptimize(out);
  }
  iconvNanos = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                          .count()) / double(state.iterations());
  iconv_close(cd);
}

void BM_DefaultToUtf8(benchmark::State& state) {
  setenv("KORDB_ENCODING", "CP1252", 1);
  VQCLLibInit();
  TextEncodingInit(nullptr);
  std::string text = sample();
  char out[TextEncodingRoom(200)];
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    DefaultToUtf8(out, text.c_str());
    benchmark::DoNotOptimize(out);
  }
  double nanos = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                            .count()) / double(state.iterations());
  if (iconvNanos > 0) state.counters["ratio"] = nanos / iconvNanos;
  TextEncodingReset();
  VQCLLibUninit();
}

BENCHMARK(BM_IconvCp1252ToUtf8);
BENCHMARK(BM_DefaultToUtf8);

}  // namespace
