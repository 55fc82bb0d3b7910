// VariantCompare against the platform's VarCompareValue on integer, double and text
// pairs. Goal: at most 1.3 times VarCompareValue.
#include <benchmark/benchmark.h>

#include <vector>

#include "components/core/variant_compare.h"
#include "platform/vcl/rtl/variant.h"

namespace {

using vcl::Variant;

std::vector<std::pair<Variant, Variant>> Pairs(int kind) {
  std::vector<std::pair<Variant, Variant>> pairs;
  for (int i = 0; i < 1000; ++i) {
    switch (kind) {
      case 0: pairs.emplace_back(Variant(i), Variant(500)); break;
      case 1: pairs.emplace_back(Variant(i * 0.5), Variant(250.25)); break;
      default: pairs.emplace_back(Variant(u"Customer" + std::u16string(1, u'A' + i % 26)), Variant(u"CustomerM")); break;
    }
  }
  return pairs;
}

void BM_VariantCompare(benchmark::State& state) {
  const auto pairs = Pairs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int sum = 0;
    for (const auto& [left, right] : pairs) sum += vl::VariantCompare(left, right);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_VariantCompare)->ArgName("integer_double_text")->Arg(0)->Arg(1)->Arg(2);

void BM_VarCompareValue(benchmark::State& state) {
  const auto pairs = Pairs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int sum = 0;
    for (const auto& [left, right] : pairs) sum += static_cast<int>(vcl::VarCompareValue(left, right));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_VarCompareValue)->ArgName("integer_double_text")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
