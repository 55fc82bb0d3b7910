// Reading a whole dataset: 100,000 rows of (integer, 20-character string, double),
// First to EOF with AsInteger, AsString and AsFloat per row, at one record in the
// ring, over the in-memory driver. The peer is SQLite in memory with the same table:
// one prepared SELECT and the sqlite3_step loop reading sqlite3_column_int,
// sqlite3_column_text16 and sqlite3_column_double (the goal: at most 1.5 times the
// peer's time). The same loop over a std::vector of structs is the floor. The three
// run one after the other in each iteration; the benchmark's time is the dataset's,
// "ratio" its time over SQLite's and "floor_ratio" the floor's over SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace {

constexpr int32_t kRows = 100'000;

struct Row {
  int32_t id;
  std::u16string name;
  double amount;
};

std::u16string NameOf(int32_t i) {
  char text[24];
  std::snprintf(text, sizeof text, "name-%015d", i);  // 20 characters
  return std::u16string(text, text + 20);
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> r;
    r.reserve(kRows);
    for (int32_t i = 0; i < kRows; ++i) r.push_back({i, NameOf(i), i * 0.25});
    return r;
  }();
  return rows;
}

vcl::Scoped<vcl::testing::MemDataSet> MakeDataSet() {
  vcl::Scoped<vcl::testing::MemDataSet> data_set(vcl::New<vcl::testing::MemDataSet>(nullptr));
  data_set->FieldDefs()->Add(u"Id", vcl::ftInteger);
  data_set->FieldDefs()->Add(u"Name", vcl::ftString, 20);
  data_set->FieldDefs()->Add(u"Amount", vcl::ftFloat);
  data_set->Open();
  for (const Row& row : Rows()) data_set->AppendRecord({row.id, vcl::String(row.name), row.amount});
  return data_set;
}

struct Sqlite {
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;

  Sqlite() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t (id INTEGER, name VARCHAR(20), amount DOUBLE)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (const Row& row : Rows()) {
      sqlite3_bind_int(insert, 1, row.id);
      sqlite3_bind_text16(insert, 2, row.name.data(), static_cast<int>(row.name.size() * 2), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, row.amount);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT id, name, amount FROM t", -1, &select, nullptr);
  }
  ~Sqlite() {
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
};

void BM_DataSetReadAll(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto data_set = MakeDataSet();
  Sqlite sqlite;
  vcl::TField* id = data_set->FieldByName(u"Id");
  vcl::TField* name = data_set->FieldByName(u"Name");
  vcl::TField* amount = data_set->FieldByName(u"Amount");
  double own_seconds = 0;
  double peer_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    int64_t own_sum = 0;
    for (data_set->First(); !data_set->Eof(); data_set->Next()) {
      own_sum += id->AsInteger();
      own_sum += static_cast<int64_t>(name->AsString().size());
      own_sum += static_cast<int64_t>(amount->AsFloat());
    }
    const auto t1 = Clock::now();
    int64_t peer_sum = 0;
    sqlite3_reset(sqlite.select);
    while (sqlite3_step(sqlite.select) == SQLITE_ROW) {
      peer_sum += sqlite3_column_int(sqlite.select, 0);
      const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(sqlite.select, 1));
      peer_sum += static_cast<int64_t>(std::u16string(text, sqlite3_column_bytes16(sqlite.select, 1) / 2).size());
      peer_sum += static_cast<int64_t>(sqlite3_column_double(sqlite.select, 2));
    }
    const auto t2 = Clock::now();
    int64_t floor_sum = 0;
    for (const Row& row : Rows()) {
      floor_sum += row.id;
      floor_sum += static_cast<int64_t>(std::u16string(row.name).size());
      floor_sum += static_cast<int64_t>(row.amount);
    }
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(own_sum);
    benchmark::DoNotOptimize(peer_sum);
    benchmark::DoNotOptimize(floor_sum);
    if (own_sum != peer_sum) state.SkipWithError("the dataset and SQLite read different values");
    const double own = std::chrono::duration<double>(t1 - t0).count();
    own_seconds += own;
    peer_seconds += std::chrono::duration<double>(t2 - t1).count();
    floor_seconds += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(own);
  }
  state.counters["ratio"] = peer_seconds > 0 ? own_seconds / peer_seconds : 0;
  state.counters["floor_ratio"] = peer_seconds > 0 ? floor_seconds / peer_seconds : 0;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DataSetReadAll)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
