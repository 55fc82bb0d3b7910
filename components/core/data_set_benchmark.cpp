// The abstract dataset against its peers, over the in-memory fixture.
//
// First to EOF over 100,000 rows (Id, Name), reading Id on each, through TMemVlDataSet
// against the run-time's MemDataSet over the same rows (goal: at most 1.3 times) and
// against SQLite ":memory:" stepping a SELECT of them (goal: at most 1.5 times).
//
// Reading a 1 KiB BLOB of the active record twice, served by the record buffer's BLOB
// cache, against MemDataSet's memory stream (goal: at most 1.5 times).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "components/core/testing/fake_driver.h"
#include "components/core/testing/mem_vl_data_set.h"
#include "platform/vcl/db/blob_fields.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace {

constexpr int kRows = 100000;

// Fills a dataset with the rows and leaves it open.
void Fill(vcl::TDataSet* data_set, bool with_blob) {
  data_set->FieldDefs()->Add(u"Id", vcl::ftInteger);
  data_set->FieldDefs()->Add(u"Name", vcl::ftString, 20);
  if (with_blob) data_set->FieldDefs()->Add(u"Data", vcl::ftBlob);
  data_set->Open();
  if (with_blob) {
    data_set->AppendRecord({1, u"r1", std::string(1024, 'b')});
    return;
  }
  for (int i = 1; i <= kRows; ++i) data_set->AppendRecord({i, u"row"});
}

void Scan(benchmark::State& state, vcl::TDataSet* data_set) {
  vcl::TField* id = data_set->FieldByName(u"Id");
  for (auto _ : state) {
    int64_t sum = 0;
    for (data_set->First(); !data_set->Eof(); data_set->Next()) sum += id->AsInteger();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ScanMemVlDataSet(benchmark::State& state) {
  vl::testing::FakeDriver driver;
  vcl::Scoped<vl::testing::TMemVlDataSet> data_set(vcl::New<vl::testing::TMemVlDataSet>(nullptr));
  Fill(data_set.get(), false);
  Scan(state, data_set.get());
}
BENCHMARK(BM_ScanMemVlDataSet)->Unit(benchmark::kMillisecond);

void BM_ScanMemDataSet(benchmark::State& state) {
  vcl::Scoped<vcl::testing::MemDataSet> data_set(vcl::New<vcl::testing::MemDataSet>(nullptr));
  Fill(data_set.get(), false);
  Scan(state, data_set.get());
}
BENCHMARK(BM_ScanMemDataSet)->Unit(benchmark::kMillisecond);

void BM_ScanSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER, name TEXT); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, 'row')", -1, &insert, nullptr);
  for (int i = 1; i <= kRows; ++i) {
    sqlite3_bind_int(insert, 1, i);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, name FROM t", -1, &select, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int(select, 0);
    sqlite3_reset(select);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScanSqlite)->Unit(benchmark::kMillisecond);

void ReadBlobTwice(benchmark::State& state, vcl::TDataSet* data_set) {
  auto* blob = static_cast<vcl::TBlobField*>(data_set->FieldByName(u"Data"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(blob->GetBytes());
    benchmark::DoNotOptimize(blob->GetBytes());
  }
}

void BM_BlobTwiceMemVlDataSet(benchmark::State& state) {
  vl::testing::FakeDriver driver;
  vcl::Scoped<vl::testing::TMemVlDataSet> data_set(vcl::New<vl::testing::TMemVlDataSet>(nullptr));
  Fill(data_set.get(), true);
  ReadBlobTwice(state, data_set.get());
}
BENCHMARK(BM_BlobTwiceMemVlDataSet);

void BM_BlobTwiceMemDataSet(benchmark::State& state) {
  vcl::Scoped<vcl::testing::MemDataSet> data_set(vcl::New<vcl::testing::MemDataSet>(nullptr));
  Fill(data_set.get(), true);
  ReadBlobTwice(state, data_set.get());
}
BENCHMARK(BM_BlobTwiceMemDataSet);

}  // namespace
