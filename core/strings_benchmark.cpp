// VQStrCmpW and VQStrLenW against std::u16string_view's compare and size on the same
// texts. Both sides start from terminated pointers, as the core's callers hold them:
// the view is made from the pointer (which measures it) inside the loop. The
// "Prebuilt" peers keep views made outside the loop, the lower bound of an API that
// already knows the lengths.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "core/vq_string.h"

namespace {

// Equal texts (the whole length is compared) of mixed ASCII and non-ASCII units.
std::u16string text_of(size_t n) {
  std::u16string s;
  for (size_t i = 0; s.size() < n; ++i) s += static_cast<char16_t>(i % 7 == 0 ? u'\u00e9' : u'a' + i % 26);
  return s;
}

struct Texts {
  explicit Texts(size_t n) : a(text_of(n)), b(text_of(n)) {}
  std::u16string a;
  std::u16string b;
};

void BM_VQStrCmpW(benchmark::State& state) {
  Texts t(static_cast<size_t>(state.range(0)));
  const char16_t* a = t.a.c_str();
  const char16_t* b = t.b.c_str();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(VQStrCmpW(a, b));
  }
}

void BM_ViewCompare(benchmark::State& state) {
  Texts t(static_cast<size_t>(state.range(0)));
  const char16_t* a = t.a.c_str();
  const char16_t* b = t.b.c_str();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(std::u16string_view(a).compare(std::u16string_view(b)));
  }
}

void BM_ViewComparePrebuilt(benchmark::State& state) {
  Texts t(static_cast<size_t>(state.range(0)));
  std::u16string_view a = t.a;
  std::u16string_view b = t.b;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(a.compare(b));
  }
}

void BM_VQStrLenW(benchmark::State& state) {
  Texts t(static_cast<size_t>(state.range(0)));
  const char16_t* a = t.a.c_str();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(VQStrLenW(a));
  }
}

void BM_ViewSize(benchmark::State& state) {
  Texts t(static_cast<size_t>(state.range(0)));
  const char16_t* a = t.a.c_str();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(std::u16string_view(a).size());
  }
}

#define TEXT_SIZES Arg(8)->Arg(64)->Arg(512)
BENCHMARK(BM_VQStrCmpW)->TEXT_SIZES;
BENCHMARK(BM_ViewCompare)->TEXT_SIZES;
BENCHMARK(BM_ViewComparePrebuilt)->TEXT_SIZES;
BENCHMARK(BM_VQStrLenW)->TEXT_SIZES;
BENCHMARK(BM_ViewSize)->TEXT_SIZES;

}  // namespace
