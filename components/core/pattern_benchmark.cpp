// IsConfirm against glibc's fnmatch with FNM_CASEFOLD on the same mask and name pairs
// (five masks over 10,000 table names), matching cost only: both sides get their texts
// in their own form beforehand. Goal: at most three times fnmatch's time.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <string>
#include <vector>

#include "components/core/pattern.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/numbers.h"

namespace {

const char16_t* const kMasks[] = {u"CUST*", u"*ORDER*", u"t?b*1", u"*_2024", u"INVOICE_LINES"};

std::vector<std::u16string> Names() {
  const char16_t* const stems[] = {u"Customer", u"order_line", u"Invoice_Lines", u"tab", u"Stock", u"archive"};
  std::vector<std::u16string> names;
  for (int i = 0; i < 10000; ++i) {
    names.push_back(std::u16string(stems[i % 6]) + u"_" + vcl::IntToStr(static_cast<int32_t>(2000 + i % 40)));
  }
  return names;
}

void BM_IsConfirm(benchmark::State& state) {
  const std::vector<std::u16string> names = Names();
  for (auto _ : state) {
    int matches = 0;
    for (const char16_t* mask : kMasks) {
      for (const std::u16string& name : names) matches += vl::IsConfirm(mask, name);
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(state.iterations() * 5 * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_IsConfirm)->Unit(benchmark::kMillisecond);

void BM_FnmatchCasefold(benchmark::State& state) {
  std::vector<std::string> names;
  for (const std::u16string& name : Names()) names.push_back(vcl::ToAnsi(name));
  std::vector<std::string> masks;
  for (const char16_t* mask : kMasks) masks.push_back(vcl::ToAnsi(mask));
  for (auto _ : state) {
    int matches = 0;
    for (const std::string& mask : masks) {
      for (const std::string& name : names) matches += fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(state.iterations() * 5 * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_FnmatchCasefold)->Unit(benchmark::kMillisecond);

}  // namespace
