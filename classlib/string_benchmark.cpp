// vq::String against std::u16string on the same data:
// - compareTo of two equal 64 KiB texts (32768 units), and indexOf of a 4-character
//   text found at the end of a 64 KiB text whose letters cycle, so the first
//   character matches every 26 units;
// - a copy of a 1 KiB string (512 units), and of a 4 KiB one to show that sharing
//   the buffer costs the same at any length;
// - append of 8-character pieces from empty up to 16 KiB and 64 KiB: vq::String's
//   buffer grows in exact steps of 16 units, std::u16string geometrically; the time
//   per unit at the two lengths shows whether growth stays linear.
// Lengths are in UTF-16 units (2 bytes each).
#include <benchmark/benchmark.h>

#include <string>

#include "classlib/string.h"

namespace {

constexpr int kTextUnits = 32 * 1024;  // 64 KiB

std::u16string cyclingText(int units) {
  std::u16string s;
  s.reserve(static_cast<size_t>(units));
  for (int i = 0; i < units; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
  return s;
}

std::u16string textEndingWith(int units, const std::u16string& tail) {
  std::u16string s = cyclingText(units - static_cast<int>(tail.size()));
  return s + tail;
}

const std::u16string kNeedle = u"zyxw";

void BM_String_CompareTo(benchmark::State& state) {
  std::u16string data = cyclingText(kTextUnits);
  vq::String a(data.c_str());
  vq::String b(data.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(a.compareTo(&b));
  state.SetBytesProcessed(state.iterations() * kTextUnits * 2);
}

void BM_U16String_Compare(benchmark::State& state) {
  std::u16string a = cyclingText(kTextUnits);
  std::u16string b = a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(a.compare(b));
  }
  state.SetBytesProcessed(state.iterations() * kTextUnits * 2);
}

void BM_String_IndexOf(benchmark::State& state) {
  std::u16string data = textEndingWith(kTextUnits, kNeedle);
  vq::String haystack(data.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(haystack.indexOf(kNeedle.c_str(), 4));
  state.SetBytesProcessed(state.iterations() * kTextUnits * 2);
}

void BM_U16String_Find(benchmark::State& state) {
  std::u16string haystack = textEndingWith(kTextUnits, kNeedle);
  for (auto _ : state) {
    benchmark::DoNotOptimize(haystack);
    benchmark::DoNotOptimize(haystack.find(kNeedle.c_str(), 0, 4));
  }
  state.SetBytesProcessed(state.iterations() * kTextUnits * 2);
}

void BM_String_Copy(benchmark::State& state) {
  std::u16string data = cyclingText(static_cast<int>(state.range(0)));
  vq::String source(data.c_str());
  for (auto _ : state) {
    vq::String copy(source);
    benchmark::DoNotOptimize(copy.getData());
  }
}

void BM_U16String_Copy(benchmark::State& state) {
  std::u16string source = cyclingText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::u16string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_String_Append(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  vq::String piece(u"abcdefgh");
  for (auto _ : state) {
    vq::String s;
    for (int length = 0; length < units; length += 8) s.append(piece);
    benchmark::DoNotOptimize(s.getData());
  }
  state.SetItemsProcessed(state.iterations() * units);
}

void BM_U16String_Append(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  std::u16string piece = u"abcdefgh";
  for (auto _ : state) {
    std::u16string s;
    for (int length = 0; length < units; length += 8) s.append(piece);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * units);
}

BENCHMARK(BM_String_CompareTo);
BENCHMARK(BM_U16String_Compare);
BENCHMARK(BM_String_IndexOf);
BENCHMARK(BM_U16String_Find);
BENCHMARK(BM_String_Copy)->Arg(512)->Arg(2048);
BENCHMARK(BM_U16String_Copy)->Arg(512)->Arg(2048);
BENCHMARK(BM_String_Append)->Arg(8 * 1024)->Arg(32 * 1024);
BENCHMARK(BM_U16String_Append)->Arg(8 * 1024)->Arg(32 * 1024);

}  // namespace
