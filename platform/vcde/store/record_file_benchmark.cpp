// Raw insert speed of the store against its floor: one pwrite of a 4 KiB page, which
// every insert costs at least.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace
}  // namespace vcde::store
