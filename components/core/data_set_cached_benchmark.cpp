// Cached updates over the in-memory fixture.
//
// First to EOF over 100,000 rows with 100 journal entries (edited rows spread over the
// table) against the same dataset with cached updates off (goal: at most 3 times).
//
// ApplyUpdates of 10,000 inserted entries through the fixture's appliers against
// SQLite ":memory:" inserting the same rows with one prepared statement in one
// transaction (goal: at most 2 times).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "components/core/testing/fake_driver.h"
#include "components/core/testing/mem_vl_data_set.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"

namespace {

// The scan edits every id divisible by kRows / kEntries, so kRows should stay a multiple of
// kEntries to get exactly that many entries.
constexpr int kRows = 100000;
constexpr int kEntries = 100;
constexpr int kInserts = 10000;

// The rows are appended before cached updates are turned on, so they belong to the table and not
// to the journal. The caller owns the result.
vl::testing::TMemVlDataSet* NewTable(int rows) {
  auto* table = vcl::New<vl::testing::TMemVlDataSet>(nullptr);
  table->FieldDefs()->Add(u"Id", vcl::ftInteger);
  table->FieldDefs()->Add(u"Name", vcl::ftString, 20);
  table->Open();
  for (int i = 1; i <= rows; ++i) table->AppendRecord({i, u"row"});
  return table;
}

// Both scan benchmarks time the same loop, so their difference comes from cached mode and its
// journal.
void Scan(benchmark::State& state, bool cached) {
  // Declared before the table, so it is destroyed after it.
  vl::testing::FakeDriver driver;
  vcl::Scoped<vl::testing::TMemVlDataSet> table(NewTable(kRows));
  if (cached) {
    table->SetCachedUpdates(true);
    vcl::TField* id = table->FieldByName(u"Id");
    for (table->First(); !table->Eof(); table->Next()) {
      // 100000 / 100 is 1000, so ids 1000, 2000 and so on up to 100000 are edited: 100 entries
      // spread evenly.
      if (id->AsInteger() % (kRows / kEntries) != 0) continue;
      table->Edit();
      table->FieldByName(u"Name")->SetAsString(u"edited");
      table->Post();
    }
  }
  vcl::TField* id = table->FieldByName(u"Id");
  for (auto _ : state) {
    int64_t sum = 0;
    for (table->First(); !table->Eof(); table->Next()) sum += id->AsInteger();
    // Keeps the compiler from dropping the sum and with it the reads being measured.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ScanCachedWithJournal(benchmark::State& state) { Scan(state, true); }
BENCHMARK(BM_ScanCachedWithJournal)->Unit(benchmark::kMillisecond);

void BM_ScanCachedOff(benchmark::State& state) { Scan(state, false); }
BENCHMARK(BM_ScanCachedOff)->Unit(benchmark::kMillisecond);

void BM_ApplyCachedInserts(benchmark::State& state) {
  vl::testing::FakeDriver driver;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round needs a new table, because ApplyUpdates empties the journal it measures.
    vcl::Scoped<vl::testing::TMemVlDataSet> table(NewTable(0));
    table->SetCachedUpdates(true);
    // With cached mode on, these rows become inserted entries. 10000 of them fit the 32767
    // synthetic bookmarks available.
    for (int i = 1; i <= kInserts; ++i) table->AppendRecord({i, u"row"});
    state.ResumeTiming();
    table->ApplyUpdates();
    state.PauseTiming();
    benchmark::DoNotOptimize(table->RowCount());
    // Destroyed while the clock is stopped, so that only ApplyUpdates is timed.
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}
BENCHMARK(BM_ApplyCachedInserts)->Unit(benchmark::kMillisecond);

void BM_ApplySqliteInserts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER, name TEXT)", nullptr, nullptr, nullptr);
    // Opening the database and creating the table are not timed; the transaction, the preparation
    // of the statement and the commit are.
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, 'row')", -1, &insert, nullptr);
    for (int i = 1; i <= kInserts; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_step(insert);
      // A stepped statement must be reset before the next id can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}
BENCHMARK(BM_ApplySqliteInserts)->Unit(benchmark::kMillisecond);

}  // namespace
