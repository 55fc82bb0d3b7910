// Raw insert speed of the store against its floor: one pwrite of a 4 KiB page, which
// every insert costs at least; and the update a cursor makes, with its check that the
// record did not change since it was read, against the plain update by address (goal:
// at most 1.1 times its time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;

void BM_RecordFileInsert(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  std::string path = root.path() + "/bench.dat";
  FileSpec spec = makeSpec(
      100, 4096, {{keySegment(1, 8, kKeyTypeInteger)}, {keySegment(9, 10, kKeyTypeString)}},
      {false, true});
  if (RecordFile::create(path, spec, CreateMode::kOverwrite) != kStatusSuccess)
    state.SkipWithError("create");
  std::unique_ptr<RecordFile> file;
  if (RecordFile::open(path, &file) != kStatusSuccess) state.SkipWithError("open");
  std::vector<uint8_t> record(100, 'r');
  int64_t id = 0;
  for (auto _ : state) {
    putInteger(record, 0, 8, id++);
    if (file->insert(record, 0, nullptr) != kStatusSuccess) state.SkipWithError("insert");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFileInsert);

void BM_RawPagePwrite(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  std::string path = root.path() + "/raw.dat";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  std::vector<uint8_t> page(4096, 'p');
  uint64_t n = 0;
  for (auto _ : state) {
    // Records of 100 bytes fill a 4 KiB page 38 at a time, as the store's do.
    if (::pwrite(fd, page.data(), page.size(), off_t((n++ / 38) * 4096)) != 4096)
      state.SkipWithError("pwrite");
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPagePwrite);

void BM_CheckedUpdateAgainstPlainUpdate(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRecords = 1000;
  vqwin::testing::TempRoot root;
  std::string path = root.path() + "/update.dat";
  if (RecordFile::create(path, makeSpec(100, 4096, {{keySegment(1, 8, kKeyTypeInteger)}}), CreateMode::kOverwrite) !=
      kStatusSuccess) {
    state.SkipWithError("create");
    return;
  }
  std::unique_ptr<RecordFile> file;
  if (RecordFile::open(path, &file) != kStatusSuccess) state.SkipWithError("open");
  std::vector<uint8_t> record(100, 'r');
  std::vector<RecordPosition> positions(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    putInteger(record, 0, 8, i);
    if (file->insert(record, 0, &positions[i]) != kStatusSuccess) state.SkipWithError("insert");
  }
  Clock::duration plain{}, checked{};
  bool ok = true;
  for (auto _ : state) {
    // Both forms rewrite every record once, in the same order, with the same key.
    auto start = Clock::now();
    for (int i = 0; i < kRecords; ++i) {
      putInteger(record, 0, 8, i);
      ok = file->update(positions[i].address, record, 0, &positions[i]) == kStatusSuccess && ok;
    }
    auto middle = Clock::now();
    for (int i = 0; i < kRecords; ++i) {
      putInteger(record, 0, 8, i);
      ok = file->update(positions[i], record, 0, &positions[i]) == kStatusSuccess && ok;
    }
    checked += Clock::now() - middle;
    plain += middle - start;
  }
  if (!ok) state.SkipWithError("an update failed");
  double plainNs = std::chrono::duration<double, std::nano>(plain).count() / double(state.iterations() * kRecords);
  double checkedNs = std::chrono::duration<double, std::nano>(checked).count() / double(state.iterations() * kRecords);
  state.counters["plain_ns_per_update"] = plainNs;
  state.counters["checked_ns_per_update"] = checkedNs;
  state.counters["ratio_checked_to_plain"] = checkedNs / plainNs;
}
BENCHMARK(BM_CheckedUpdateAgainstPlainUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vcde::store
