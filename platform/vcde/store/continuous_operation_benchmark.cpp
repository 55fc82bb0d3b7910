// Continuous operation's costs against their peers, measured in the same run:
// - inserts into a file in continuous operation against inserts into the same file
//   outside it, its delta compacted as it grows (goal: ratio co/normal at least 0.6);
// - the roll-in rate (delta bytes per second at the end of continuous operation,
//   with its fsync) against a plain copy of a file of the delta's size (read, write,
//   fsync; goal: ratio at least 0.25).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/open_file_table.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kRecordLength = 100;
const std::u16string kPath = u"C:\\bench.dat";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct BenchFile {
  explicit BenchFile(const vqwin::testing::TempRoot& root) : host(root.path() + "/bench.dat") {
    FileSpec spec = makeSpec(kRecordLength, 4096, {{keySegment(1, 8, kKeyTypeInteger)}});
    ok = RecordFile::create(host, spec, CreateMode::kOverwrite) == kStatusSuccess &&
         table.open(kPath, host, &file) == kStatusSuccess;
  }
  // Inserts `count` records and answers the time it took.
  Clock::duration insert(int count) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      putInteger(record, 0, 8, next++);
      if (file->insert(record, -1, nullptr) != kStatusSuccess) ok = false;
    }
    return Clock::now() - start;
  }
  std::string host;
  OpenFileTable table;
  std::shared_ptr<RecordFile> file;
  std::vector<uint8_t> record = std::vector<uint8_t>(kRecordLength, 'r');
  int64_t next = 0;
  bool ok = false;
};

void BM_InsertInContinuousOperationAgainstOutside(benchmark::State& state) {
  constexpr int kBatch = 2000;
  vqwin::testing::TempRoot root;
  BenchFile bench(root);
  Clock::duration normal{}, inCo{};
  for (auto _ : state) {
    normal += bench.insert(kBatch);
    if (bench.table.startContinuousOperation(kPath, bench.host, {}) != kStatusSuccess) bench.ok = false;
    inCo += bench.insert(kBatch);
    state.PauseTiming();
    if (bench.table.endContinuousOperation(kPath) != kStatusSuccess) bench.ok = false;
    state.ResumeTiming();
  }
  if (!bench.ok) state.SkipWithError("a store call failed");
  double normalRate = state.iterations() * kBatch / seconds(normal);
  double coRate = state.iterations() * kBatch / seconds(inCo);
  state.counters["normal_inserts_per_s"] = normalRate;
  state.counters["co_inserts_per_s"] = coRate;
  state.counters["ratio_co_to_normal"] = coRate / normalRate;
}
BENCHMARK(BM_InsertInContinuousOperationAgainstOutside)->Unit(benchmark::kMillisecond);

// A plain copy of `from` to `to`, 1 MiB at a time, synced.
bool copyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> buffer(1 << 20);
  bool ok = in >= 0 && out >= 0;
  for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;) ok = ::write(out, buffer.data(), size_t(n)) == n;
  ok = ok && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

void BM_RollInAgainstAPlainCopy(benchmark::State& state) {
  // 8000 inserts touch ~210 pages and append ~32 MiB of page images.
  constexpr int kInserts = 8000;
  vqwin::testing::TempRoot root;
  BenchFile bench(root);
  Clock::duration rollIn{}, copy{};
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (bench.table.startContinuousOperation(kPath, bench.host, {}) != kStatusSuccess) bench.ok = false;
    bench.insert(kInserts);
    uint64_t deltaBytes = bench.file->deltaBytes();
    std::string deltaCopy = root.path() + "/delta.copy";
    state.ResumeTiming();
    auto copied = Clock::now();
    if (!copyFile(DeltaLog::pathFor(bench.host), deltaCopy)) bench.ok = false;
    copy += Clock::now() - copied;
    auto ended = Clock::now();
    if (bench.table.endContinuousOperation(kPath) != kStatusSuccess) bench.ok = false;
    rollIn += Clock::now() - ended;
    bytes += double(deltaBytes);
    std::filesystem::remove(deltaCopy);
  }
  if (!bench.ok) state.SkipWithError("a store call failed");
  double rollInRate = bytes / seconds(rollIn) / 1e6;
  double copyRate = bytes / seconds(copy) / 1e6;
  state.counters["rollin_MB_per_s"] = rollInRate;
  state.counters["copy_MB_per_s"] = copyRate;
  state.counters["ratio_rollin_to_copy"] = rollInRate / copyRate;
}
BENCHMARK(BM_RollInAgainstAPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vcde::store
