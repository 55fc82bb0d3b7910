// SQLFetch and SQLMiscGetRecord (cached layout) over big100k's five columns on the
// private PostgreSQL server, against SQLFetch and five SQLGetData into plain buffers on
// the same statement text and driver (goal: at most 1.2). Interleaved in one run, one
// row per call, reporting the time per row of each and the ratio.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "components/core/data_set.h"
#include "components/sql/sqlmisc_columns.h"
#include "components/sql/sqlmisc_records.h"
#include "components/sql/testing/benchmark_machine.h"
#include "components/sql/vlodbc.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace vlsql {
namespace {

constexpr char kSelect[] = "SELECT id, name, amount, ts, note FROM big100k ORDER BY id";

// A statement on its own connection to the benchmark's data source, re-executed when
// its rows run out.
class BigStatement {
 public:
  explicit BigStatement(SQLHENV env) {
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc_);
    SQLCHAR text[] = "DSN=VQBENCH";
    ok_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)) &&
          SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_)) && Execute();
  }
  ~BigStatement() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  bool Execute() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return SQL_SUCCEEDED(SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kSelect)), SQL_NTS));
  }
  // The next row, from the start again after the last.
  bool Fetch() {
    SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA && Execute()) rc = SQLFetch(stmt_);
    return SQL_SUCCEEDED(rc);
  }
  bool ok() const { return ok_; }
  SQLHSTMT get() const { return stmt_; }

 private:
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool ok_ = false;
};

void BM_CachedRecordAgainstBareGetData(benchmark::State& state) {
  if (!testing::pg_bench_source()) {
    state.SkipWithError("no test server runs (scripts/odbc-test-server start)");
    return;
  }
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  {
    BigStatement package_side(env);
    BigStatement bare_side(env);
    if (!package_side.ok() || !bare_side.ok()) {
      state.SkipWithError("big100k cannot be read");
      return;
    }
    vcl::Scoped<TSQLColumnInfoCollection> columns = vcl::NewScoped<TSQLColumnInfoCollection>(nullptr);
    columns->SetColumnInfo(package_side.get(), vl::ctCached);
    std::vector<uint8_t> record(columns->RecordSize());
    // The bare side's buffers, of the sizes the package's data areas have.
    int32_t id = 0;
    char name[21];
    char amount[38];
    TIMESTAMP_STRUCT ts{};
    char note[1025];
    recmgr::testing::interleaved(
        state, 20, 2000,
        [&] {
          if (!package_side.Fetch()) return 1;
          return SQL_SUCCEEDED(SQLMiscGetRecord(package_side.get(), columns.get(), record.data(), true, 0, false,
                                                vl::ctCached))
                     ? 0
                     : 1;
        },
        [&] {
          if (!bare_side.Fetch()) return 1;
          SQLHSTMT h = bare_side.get();
          SQLLEN length = 0;
          int failed = 0;
          failed |= !SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_SLONG, &id, sizeof id, &length));
          failed |= !SQL_SUCCEEDED(SQLGetData(h, 2, SQL_C_CHAR, name, sizeof name, &length));
          failed |= !SQL_SUCCEEDED(SQLGetData(h, 3, SQL_C_CHAR, amount, sizeof amount, &length));
          failed |= !SQL_SUCCEEDED(SQLGetData(h, 4, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &length));
          failed |= !SQL_SUCCEEDED(SQLGetData(h, 5, SQL_C_CHAR, note, sizeof note, &length));
          benchmark::DoNotOptimize(note[0]);
          return failed;
        });
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}
BENCHMARK(BM_CachedRecordAgainstBareGetData)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vlsql
