// The grid's sort of 10,000 rows through the program's comparison notification,
// against std::stable_sort of the same cells with the same comparison (the goal: at
// most twice its time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/ugrid/testing/demo_grid.h"

namespace {

constexpr int kRows = 10000;

// Row i's time, in a fixed shuffled order; a tenth of the rows share a time.
std::vector<int> shuffled_minutes() {
  std::vector<int> minutes(kRows);
  for (int i = 0; i < kRows; ++i) minutes[static_cast<size_t>(i)] = i - i % 10;
  std::mt19937 random(42);
  std::shuffle(minutes.begin(), minutes.end(), random);
  return minutes;
}

void fill(vqugrid::testing::DemoGrid& grid, const std::vector<int>& minutes) {
  grid.SetUpColumns();
  for (int i = 0; i < kRows; ++i) {
    int m = minutes[static_cast<size_t>(i)];
    grid.AddRow("swevent." + std::to_string(i), 2024, 1 + m / 44640 % 12, 1 + m / 1440 % 28, m / 60 % 24, m % 60, 0);
  }
}

void BM_GridSortBy(benchmark::State& state) {
  const std::vector<int> minutes = shuffled_minutes();
  // Made and dropped outside the timing: only the sort is timed.
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = std::make_unique<vqugrid::testing::DemoGrid>();
    fill(*grid, minutes);
    state.ResumeTiming();
    grid->SortBy(1, UG_SORT_DESCENDING);
    benchmark::DoNotOptimize(grid->GetNumberRows());
    state.PauseTiming();
    grid.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridSortBy)->Unit(benchmark::kMillisecond);

// The peer: the same time cells in a vector, sorted by the same comparison.
void BM_StableSortPeer(benchmark::State& state) {
  const std::vector<int> minutes = shuffled_minutes();
  vqugrid::testing::DemoGrid source;
  fill(source, minutes);
  std::vector<CUGCell> cells(kRows);
  for (long row = 0; row < kRows; ++row) source.GetCell(1, row, &cells[static_cast<size_t>(row)]);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<std::vector<CUGCell>>(cells);
    state.ResumeTiming();
    std::stable_sort(copy->begin(), copy->end(), [](const CUGCell& a, const CUGCell& b) {
      return vqugrid::testing::compare_cells(a, b, UG_SORT_DESCENDING) < 0;
    });
    benchmark::DoNotOptimize(copy->data());
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StableSortPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
