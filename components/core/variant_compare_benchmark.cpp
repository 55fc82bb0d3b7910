// VariantCompare against the platform's VarCompareValue on integer, double and text
// pairs. Goal: at most 1.3 times VarCompareValue.
#include <benchmark/benchmark.h>

#include <vector>

#include "components/core/variant_compare.h"
#include "platform/vcl/rtl/variant.h"

namespace {

using vcl::Variant;

// Kinds 0, 1 and 2 are integer, double and text. The left value varies with i: doubles run from 0
// to 499.5 and texts end in A to Z, so the 1000 pairs fall on both sides of the fixed right value.
Variant Left(int kind, int i) {
  switch (kind) {
    case 0: return Variant(i);
    case 1: return Variant(i * 0.5);
    default: return Variant(u"Customer" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
  }
}

Variant Right(int kind) {
  switch (kind) {
    case 0: return Variant(500);
    case 1: return Variant(250.25);
    default: return Variant(u"CustomerM");
  }
}

// Called before the timed loop, so that making the variants does not count.
std::vector<std::pair<Variant, Variant>> Pairs(int kind) {
  std::vector<std::pair<Variant, Variant>> pairs(1000);
  for (int i = 0; i < 1000; ++i) {
    const Variant left = Left(kind, i);
    const Variant right = Right(kind);
    pairs[static_cast<size_t>(i)] = {left, right};
  }
  return pairs;
}

void BM_VariantCompare(benchmark::State& state) {
  const auto pairs = Pairs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int sum = 0;
    for (const auto& [left, right] : pairs) sum += vl::VariantCompare(left, right);
    // Keeps the sum in use; otherwise the compiler could drop the comparisons.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
// Each argument is the kind given to Pairs, so one run reports three rows.
BENCHMARK(BM_VariantCompare)->ArgName("integer_double_text")->Arg(0)->Arg(1)->Arg(2);

void BM_VarCompareValue(benchmark::State& state) {
  const auto pairs = Pairs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int sum = 0;
    // Sums the raw platform result over the same pairs, which gives the baseline for
    // BM_VariantCompare.
    for (const auto& [left, right] : pairs) sum += static_cast<int>(vcl::VarCompareValue(left, right));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_VarCompareValue)->ArgName("integer_double_text")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
