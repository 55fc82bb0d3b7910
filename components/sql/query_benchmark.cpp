// The query's parameter binding on the private PostgreSQL server: a prepared TVlQuery
// "select name from big100k where id = 1 and name = :n" executed 10,000 times with a
// different string each time (each execution re-describes and re-binds the text),
// against the same statement prepared bare with one SQLBindParameter and executed
// 10,000 times, on the same driver, interleaved in one run (goal: at most 1.5). The
// primary key keeps the server's share small, so the figure is the binding's; the
// cost of the re-description per execution is reported with the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "components/sql/query.h"
#include "components/sql/sql_database.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/benchmark_machine.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/db/params.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace vlsql {
namespace {

constexpr int kExecutions = 10000;
constexpr char kBareSelect[] = "select name from big100k where id = 1 and name = ?";

void BM_PreparedQueryAgainstBoundStatement(benchmark::State& state) {
  if (!testing::pg_bench_source()) {
    state.SkipWithError("no test server runs (scripts/odbc-test-server start)");
    return;
  }
  TVlSqlSession* session = vcl::New<TVlSqlSession>(nullptr);
  session->SetSessionName("BENCH");
  TVlSqlDatabase* database = vcl::New<TVlSqlDatabase>(nullptr);
  database->SetSessionName("BENCH");
  database->SetDatabaseName("BENCHDB");
  database->SetAliasName(u"VQBENCH");
  database->SetLoginPrompt(false);
  TVlQuery* query = vcl::New<TVlQuery>(nullptr);
  query->SetSessionName("BENCH");
  query->SetDatabaseName("BENCHDB");
  query->SQL()->SetText(u"select name from big100k where id = 1 and name = :n");
  vcl::TParam* param = query->ParamByName(u"n");
  param->SetDataType(vcl::ftString);
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLCHAR dsn[] = "DSN=VQBENCH";
  char value[32] = "";
  SQLLEN value_length = SQL_NTS;
  const bool bare_ok =
      SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, dsn, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)) &&
      SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)) &&
      SQL_SUCCEEDED(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kBareSelect)), SQL_NTS)) &&
      SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, value, sizeof value,
                                     &value_length));
  bool query_ok = bare_ok;
  try {
    if (query_ok) query->Prepare();
  } catch (...) {
    query_ok = false;
  }
  if (!query_ok) {
    state.SkipWithError("no prepared statement");
  } else {
    int round = 0;
    recmgr::testing::interleaved(
        state, 3, 1,
        [&] {
          ++round;
          try {
            for (int k = 0; k < kExecutions; ++k) {
              // Lengths differ from one execution to the next.
              param->SetValue(vcl::Variant(vcl::String(u"name ") + vcl::String(size_t(k % 7 + 1), u'x')));
              query->ExecSQL();
            }
            return 0;
          } catch (...) {
            return 1;
          }
        },
        [&] {
          int failed = 0;
          for (int k = 0; k < kExecutions; ++k) {
            std::snprintf(value, sizeof value, "name %.*s", k % 7 + 1, "xxxxxxx");
            failed |= !SQL_SUCCEEDED(SQLExecute(stmt));
            SQLFreeStmt(stmt, SQL_CLOSE);
          }
          return failed;
        });
    if (state.counters["recmgr_ns"] > 0 && state.counters["bare_ns"] > 0) {
      state.counters["rebind_ns_per_exec"] =
          (state.counters["recmgr_ns"] - state.counters["bare_ns"]) / double(kExecutions);
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  vcl::Free(query);
  vcl::Free(database);
  vcl::Free(session);
}
BENCHMARK(BM_PreparedQueryAgainstBoundStatement)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vlsql
