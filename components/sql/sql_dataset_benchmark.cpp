// The cached SQL dataset on the private PostgreSQL server. Opening "SELECT * FROM
// big100k" and walking it with Next to the end, against SQLExecDirect, SQLFetch and five
// SQLGetData per row on the same text and driver (the manager's own call pattern; goal:
// at most 1.5); and 1,000 edits and posts (a count and an update each) against a
// prepared "UPDATE big100k SET name = ? WHERE id = ?" executed 1,000 times (goal: at
// most 3). The walk reads the forward-only cursor both sides get. Interleaved in one run; the rows per second of the walk, the row store's
// size and the program's peak memory are reported with the ratio.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstring>
#include <string>

#include "components/sql/sql_database.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/benchmark_machine.h"
#include "components/sql/testing/test_sql_dataset.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/db/field.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace vlsql {
namespace {

// Measures a TTestSqlDataSet against plain ODBC calls on the same data source, once for reading
// and once for editing. BenchDataSet builds the session, database and dataset, while
// BareConnection holds a separate connection and statement on an environment the benchmark
// allocates itself. Both benchmarks hand the interleaved runner two callables that return 0 on
// success and nonzero on failure, and share locals with them by reference. The bare connection
// lives in an inner block, so that it is gone before the environment handle is freed.
constexpr char kSelect[] = "SELECT * FROM big100k";

// Session, database and a dataset on the benchmark's data source.
struct BenchDataSet {
  BenchDataSet() {
    session = vcl::New<TVlSqlSession>(nullptr);
    // The three components are linked by name, not by pointer: database and dataset both give
    // BENCH as their session, and the dataset gives BENCHDB as its database. A changed string must
    // change in each place.
    session->SetSessionName("BENCH");
    database = vcl::New<TVlSqlDatabase>(nullptr);
    database->SetSessionName("BENCH");
    database->SetDatabaseName("BENCHDB");
    database->SetAliasName(u"VQBENCH");
    database->SetLoginPrompt(false);
    data_set = vcl::New<testing::TTestSqlDataSet>(nullptr);
    data_set->SetSessionName("BENCH");
    data_set->SetDatabaseName("BENCHDB");
    data_set->SqlText = kSelect;
  }
  ~BenchDataSet() {
    // Freed in the reverse of the order they were made, so the dataset goes before the database it
    // uses and the database before its session.
    vcl::Free(data_set);
    vcl::Free(database);
    vcl::Free(session);
  }
  TVlSqlSession* session = nullptr;
  TVlSqlDatabase* database = nullptr;
  testing::TTestSqlDataSet* data_set = nullptr;
};

// A connection of its own to the benchmark's data source.
struct BareConnection {
  explicit BareConnection(SQLHENV env) {
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLCHAR text[] = "DSN=VQBENCH";
    // The && stops at the first failure, so a statement is allocated on a connected handle only,
    // and ok means that both steps worked.
    ok = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)) &&
         SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
  }
  ~BareConnection() {
    // ODBC wants this order: the statement, then the disconnect, then the connection handle, which
    // cannot be freed while it is still connected.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool ok = false;
};

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes, so 204800 becomes 200. It is the high-water mark of the
  // whole process, so whatever ran earlier in the program counts too.
  return double(usage.ru_maxrss) / 1024.0;
}

// Turns an exception from the body into the result 1, so a failing dataset is reported to the
// runner like a failing ODBC call. The exception's message is dropped.
template <class Body>
int Guarded(Body&& body) {
  try {
    body();
    return 0;
  } catch (...) {
    return 1;
  }
}

void BM_CachedOpenAndWalkAgainstBareFetch(benchmark::State& state) {
  if (!testing::pg_bench_source()) {
    state.SkipWithError("no test server runs (scripts/odbc-test-server start)");
    return;
  }
  BenchDataSet bench;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The version has to be set before a connection handle is allocated from the environment, which
  // is why this comes before BareConnection.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  {
    BareConnection bare(env);
    if (!bare.ok) {
      state.SkipWithError("no connection");
      return;
    }
    // Declared outside the callables because the counters read them after the runner returns. The
    // count restarts in each walk, so it ends as the rows of the last walk, not a sum.
    int64_t rows = 0;
    int64_t store_bytes = 0;
    int32_t id = 0;
    char name[21];
    char amount[38];
    TIMESTAMP_STRUCT ts{};
    char note[1025];
    recmgr::testing::interleaved(
        state, 3, 1,
        [&] {
          return Guarded([&] {
            bench.data_set->Open();
            rows = 0;
            while (!bench.data_set->Eof()) {
              ++rows;
              bench.data_set->Next();
            }
            // An estimate from the record layout, taken before Close: 1,000 rows of 200 bytes give
            // 200,000, shown as 0.2 in store_MB.
            store_bytes = rows * bench.data_set->RecordBufferSize();
            bench.data_set->Close();
          });
        },
        [&] {
          // Closes the cursor of the previous run, since a statement with an open cursor cannot be
          // executed again. With no cursor open this does nothing.
          SQLFreeStmt(bare.stmt, SQL_CLOSE);
          if (!SQL_SUCCEEDED(SQLExecDirect(bare.stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kSelect)), SQL_NTS))) {
            return 1;
          }
          SQLLEN length = 0;
          int failed = 0;
          while (SQL_SUCCEEDED(SQLFetch(bare.stmt))) {
            // The columns are read in ascending order, which many drivers demand of SQLGetData.
            // One failed read makes the result 1 for the whole run.
            failed |= !SQL_SUCCEEDED(SQLGetData(bare.stmt, 1, SQL_C_SLONG, &id, sizeof id, &length));
            failed |= !SQL_SUCCEEDED(SQLGetData(bare.stmt, 2, SQL_C_CHAR, name, sizeof name, &length));
            failed |= !SQL_SUCCEEDED(SQLGetData(bare.stmt, 3, SQL_C_CHAR, amount, sizeof amount, &length));
            failed |= !SQL_SUCCEEDED(SQLGetData(bare.stmt, 4, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &length));
            failed |= !SQL_SUCCEEDED(SQLGetData(bare.stmt, 5, SQL_C_CHAR, note, sizeof note, &length));
          }
          benchmark::DoNotOptimize(note[0]);
          return failed;
        });
    state.counters["rows"] = double(rows);
    state.counters["store_MB"] = double(store_bytes) / 1e6;
    state.counters["peak_MB"] = PeakMegabytes();
    // A missing counter reads as 0, so the test also prevents a division by zero. The time is in
    // nanoseconds: 100,000 rows in 500,000,000 ns give 200,000 rows per second.
    if (state.counters["recmgr_ns"] > 0) state.counters["rows_per_s"] = double(rows) * 1e9 / state.counters["recmgr_ns"];
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}
BENCHMARK(BM_CachedOpenAndWalkAgainstBareFetch)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EditPostAgainstPreparedUpdate(benchmark::State& state) {
  if (!testing::pg_bench_source()) {
    state.SkipWithError("no test server runs (scripts/odbc-test-server start)");
    return;
  }
  constexpr int kRows = 1000;
  BenchDataSet bench;
  // Replaces the text set by BenchDataSet. The id limit matches kRows.
  bench.data_set->SqlText = "SELECT * FROM big100k WHERE id <= 1000 ORDER BY id";
  // Editable on psqlODBC.
  bench.data_set->StaticCursor = true;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  {
    BareConnection bare(env);
    SQLCHAR update[] = "UPDATE big100k SET name = ? WHERE id = ?";
    char value[21] = "bare";
    SQLLEN value_length = SQL_NTS;
    int32_t id = 0;
    // Binding stores addresses, not values: value, value_length and id are read at each
    // SQLExecute, so they must outlive the runs, and assigning id is enough to address another
    // row.
    if (!bare.ok || !SQL_SUCCEEDED(SQLPrepare(bare.stmt, update, SQL_NTS)) ||
        !SQL_SUCCEEDED(SQLBindParameter(bare.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, value,
                                        sizeof value, &value_length)) ||
        !SQL_SUCCEEDED(SQLBindParameter(bare.stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0,
                                        nullptr))) {
      state.SkipWithError("no prepared update");
      return;
    }
    try {
      // Opened once, outside the callables, so the cost of opening is not part of the comparison.
      bench.data_set->Open();
    } catch (...) {
      state.SkipWithError("the dataset does not open");
      return;
    }
    int round = 0;
    recmgr::testing::interleaved(
        state, 3, 1,
        [&] {
          ++round;
          return Guarded([&] {
            // Round 1 writes odd, round 2 even, so a round's value differs from the one the round
            // before it left in the rows.
            const vcl::String name = round % 2 == 0 ? u"even" : u"odd";
            // The previous round ended past its last edited row, so each round has to go back to
            // the start.
            bench.data_set->First();
            for (int k = 0; k < kRows && !bench.data_set->Eof(); ++k) {
              bench.data_set->Edit();
              bench.data_set->FieldByName(u"name")->SetAsString(name);
              bench.data_set->Post();
              bench.data_set->Next();
            }
          });
        },
        [&] {
          int failed = 0;
          // Rows the dataset does not hold.
          for (int k = 0; k < kRows; ++k) {
            // Runs from 50001 to 51000, clear of the ids 1 to 1000, so these updates cannot change
            // values the dataset's own conditions compare.
            id = 50001 + k;
            failed |= !SQL_SUCCEEDED(SQLExecute(bare.stmt));
          }
          return failed;
        });
    bench.data_set->Close();
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}
BENCHMARK(BM_EditPostAgainstPreparedUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vlsql
