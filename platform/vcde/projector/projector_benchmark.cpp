// The projector against SQLite doing the same work: a full layout of 1 M records
// (100 bytes, one u32 key) against inserting the rows with an index in one
// transaction; one update applied to the model in place with its page diff against
// a single-row UPDATE of an indexed column; one page image against memcpy of a page.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <vector>

#include "platform/vcde/projector/projector.h"
#include "platform/vcde/projector/upkeep.h"

namespace vcde::projector {
namespace {

constexpr uint32_t kRecords = 1000000;
constexpr uint16_t kLength = 100;

LogicalFile millionRecords() {
  LogicalFile f;
  f.versionByte = 0x70;
  f.pageSize = 4096;
  f.recordLength = kLength;
  f.keys.push_back({0, {{1, 4, 0x0100, 14, 0}}, std::nullopt});
  for (uint32_t i = 0; i < kRecords; ++i) {
    LogicalRecord r;
    r.fixed.assign(kLength, uint8_t(i));
    uint32_t key = i * 2654435761u;
    std::memcpy(r.fixed.data(), &key, 4);
    f.records.emplace_hint(f.records.end(), i, std::move(r));
  }
  return f;
}

const LogicalFile& file() {
  static const LogicalFile f = millionRecords();
  return f;
}

void BM_ProjectorFullLayout(benchmark::State& state) {
  const LogicalFile& f = file();
  for (auto _ : state) {
    RenderResult r = render(f, {}, {});
    benchmark::DoNotOptimize(r.rendering.pages.data());
  }
}
BENCHMARK(BM_ProjectorFullLayout)->Unit(benchmark::kMillisecond)->Iterations(3);

sqlite3* openTable() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(k INTEGER, body BLOB); CREATE INDEX tk ON t(k);", nullptr, nullptr, nullptr);
  return db;
}

void insertAll(sqlite3* db) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
  for (const auto& [slot, r] : file().records) {
    uint32_t key;
    std::memcpy(&key, r.fixed.data(), 4);
    sqlite3_bind_int64(insert, 1, key);
    sqlite3_bind_blob(insert, 2, r.fixed.data(), int(r.fixed.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_SqliteInsertIndexed(benchmark::State& state) {
  file();
  for (auto _ : state) {
    sqlite3* db = openTable();
    insertAll(db);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SqliteInsertIndexed)->Unit(benchmark::kMillisecond)->Iterations(3);

// One record's key changes: the upkeep moves its index entry in place and names the
// pages whose bytes differ, as the page service does for each change.
void BM_ProjectorUpdateWithDiff(benchmark::State& state) {
  LogicalFile f = file();
  RenderResult r = render(f, {}, {});
  Upkeep upkeep(f, {}, &r.rendering);
  uint32_t i = 0;
  size_t differing = 0;
  for (auto _ : state) {
    uint32_t slot = (i * 7919) % kRecords;
    LogicalRecord& record = f.records[slot];
    LogicalRecord before = record;
    uint32_t key = 0x80000000u + i++;
    std::memcpy(record.fixed.data(), &key, 4);
    upkeep.recordChanged(slot, &before, &record, uint16_t(i % 0xFFFF + 1));
    differing += upkeep.takeDiff().pages.size();
  }
  benchmark::DoNotOptimize(differing);
  state.counters["pages"] = benchmark::Counter(double(differing), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProjectorUpdateWithDiff)->Unit(benchmark::kMicrosecond);

void BM_SqliteUpdateIndexed(benchmark::State& state) {
  sqlite3* db = openTable();
  insertAll(db);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE t SET k = ? WHERE rowid = ?", -1, &update, nullptr);
  uint32_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(update, 1, 0x80000000LL + i);
    sqlite3_bind_int64(update, 2, 1 + (i * 7919) % kRecords);
    sqlite3_step(update);
    sqlite3_reset(update);
    ++i;
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteUpdateIndexed)->Unit(benchmark::kMicrosecond);

void BM_ProjectorPageImage(benchmark::State& state) {
  static const RenderResult r = render(file(), {}, {});
  uint32_t page = 1;
  for (auto _ : state) {
    std::vector<uint8_t> image = servedImage(r.rendering, page);
    benchmark::DoNotOptimize(image.data());
    page = page % (r.rendering.pageCount() - 1) + 1;
  }
}
BENCHMARK(BM_ProjectorPageImage);

void BM_MemcpyPage(benchmark::State& state) {
  std::vector<uint8_t> from(4096, 1), to(4096);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyPage);

}  // namespace
}  // namespace vcde::projector
