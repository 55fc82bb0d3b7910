// Searching the abstract dataset against SQLite ":memory:" over the same 100,000 rows
// (Id, Qty = Id mod 1000, Name "r<Id>"):
// - Locate of the last row's Name, the in-memory driver's scan, against SELECT rowid
//   ... WHERE name = ? on an unindexed column (goal: at most 3 times);
// - First to EOF with Filter "Qty > 500" against stepping SELECT ... WHERE qty > 500
//   (goal: at most 4 times).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "components/core/database.h"
#include "components/core/package.h"
#include "components/core/session.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/mem_vl_data_set.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/rtl/numbers.h"

namespace {

constexpr int kRows = 100000;

// The rows in Table1 of session S1 and database MYDB, open, in the started package;
// the owner holds them all.
struct Rows {
  // The table finds its session and database by the names S1 and MYDB, so both exist before it
  // opens. Freeing the owner later frees all three.
  Rows() {
    vl::PackageStart();
    owner = vcl::New<vcl::TComponent>(nullptr);
    session = vcl::New<vl::testing::TFakeSession>(owner);
    session->SetSessionName("S1");
    database = vcl::New<vl::testing::TFakeDatabase>(owner);
    database->SetDatabaseName("MYDB");
    table = vcl::New<vl::testing::TMemVlDataSet>(owner);
    table->SetSessionName("S1");
    table->SetDatabaseName("MYDB");
    table->FieldDefs()->Add(u"Id", vcl::ftInteger);
    table->FieldDefs()->Add(u"Qty", vcl::ftInteger);
    table->FieldDefs()->Add(u"Name", vcl::ftString, 20);
    table->Open();
    // Qty wraps at each thousand: row 999 has Qty 999, row 1000 has 0 and row 1001 has 1.
    for (int i = 1; i <= kRows; ++i) table->AppendRecord({i, i % 1000, u"r" + vcl::IntToStr(i)});
  }
  ~Rows() {
    // The components go before PackageEnd, and the driver member is destroyed after this body, so
    // it outlives them both.
    vcl::Free(owner);
    vl::PackageEnd();
  }

  // Declared as a member so that it is built before the constructor body starts the package.
  vl::testing::FakeDriver driver;
  vcl::TComponent* owner;
  vl::testing::TFakeSession* session;
  vl::testing::TFakeDatabase* database;
  vl::testing::TMemVlDataSet* table;
};

// Loads the rows through one prepared insert inside one transaction, which spares a commit for
// each row. The caller closes the handle.
sqlite3* SqliteRows() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER, qty INTEGER, name TEXT); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (int i = 1; i <= kRows; ++i) {
    const std::string name = "r" + std::to_string(i);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_int(insert, 2, i % 1000);
    // SQLITE_TRANSIENT makes SQLite copy the text, since name dies at the end of each pass.
    sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

void BM_LocateLastMemVlDataSet(benchmark::State& state) {
  Rows rows;
  const vcl::String last = u"r" + vcl::IntToStr(kRows);
  for (auto _ : state) {
    // Goes back to row 1 each time; otherwise the cursor would already stand on the wanted row and
    // Locate could answer without a scan.
    rows.table->First();
    benchmark::DoNotOptimize(rows.table->Locate(u"Name", last, {}));
  }
}
BENCHMARK(BM_LocateLastMemVlDataSet)->Unit(benchmark::kMillisecond);

void BM_LocateLastSqlite(benchmark::State& state) {
  sqlite3* db = SqliteRows();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE name = ?", -1, &select, nullptr);
  const std::string last = "r" + std::to_string(kRows);
  for (auto _ : state) {
    // The text outlives the statement, so SQLITE_STATIC can spare the copy.
    sqlite3_bind_text(select, 1, last.c_str(), -1, SQLITE_STATIC);
    benchmark::DoNotOptimize(sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int64(select, 0) : 0);
    // A stepped statement must be reset before it can be bound again in the next pass.
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}
BENCHMARK(BM_LocateLastSqlite)->Unit(benchmark::kMillisecond);

void BM_FilteredScanMemVlDataSet(benchmark::State& state) {
  Rows rows;
  // Keeps Qty 501 to 999, which is 499 rows of each thousand or 49,900 in all.
  rows.table->SetFilterText(u"Qty > 500");
  rows.table->SetFiltered(true);
  // Looked up once, so the search by name stays out of the timed loop.
  vcl::TField* id = rows.table->FieldByName(u"Id");
  for (auto _ : state) {
    // Needs 64 bits: the Ids that pass add up to 2,507,475,000, above the 32-bit signed limit of
    // 2,147,483,647.
    int64_t sum = 0;
    for (rows.table->First(); !rows.table->Eof(); rows.table->Next()) sum += id->AsInteger();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_FilteredScanMemVlDataSet)->Unit(benchmark::kMillisecond);

void BM_FilteredScanSqlite(benchmark::State& state) {
  sqlite3* db = SqliteRows();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, qty, name FROM t WHERE qty > 500", -1, &select, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int(select, 0);
    // Rewinds the finished statement, so the next pass scans the table again.
    sqlite3_reset(select);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}
BENCHMARK(BM_FilteredScanSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
