// EVlSqlEngineError built (not thrown) from the three diagnostic records of a mock
// statement handle, against the bare SQLGetDiagRec loop over the same handle, through
// the real driver manager; interleaved in one run, reporting both times and the ratio
// (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/benchmark_machine.h"
#include "components/sql/testing/mock_script.h"
#include "components/sql/testing/sql_database_access.h"
#include "components/sql/vlodbc.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/vcl/classes/component.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace vlsql {
namespace {

// Prepares one failed statement whose three diagnostic records both sides of the benchmark read
// again and again. Reading with SQLGetDiagRec leaves the records in place, so one failing call
// serves the whole run. Any step of the setup that goes wrong aborts the process, so no times are
// reported for a half-built setup.
struct World {
  World() {
    const std::string folder = testing::benchmark_machine().root.path();
    testing::MockScript script;
    script.Answer("SQLExecDirect", 0, SQL_ERROR,
                  {{"42000", 7, "Syntax error near SELEKT"},
                   {"42000", 8, "Statement not prepared"},
                   {"01000", 9, "The statement has been terminated."}});
    const std::string script_file = folder + "/script.txt";
    script.Write(script_file);
    dbc = SqlDatabaseAccess::Connect(VlSqlSession, std::string("DRIVER={") + vqodbc::testing::kEngineDriver +
                                                       "};MockScript=" + script_file +
                                                       ";MockLog=" + folder + "/log.txt");
    if (dbc == nullptr || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) std::abort();
    SQLCHAR sql[] = "SELEKT";
    // Here SQL_ERROR is the wanted answer. No other statement function may be called on this
    // handle afterwards, since that would clear the records.
    if (SQLExecDirect(stmt, sql, SQL_NTS) != SQL_ERROR) std::abort();
    owner = vcl::New<vcl::TComponent>(nullptr);
    owner->SetName(u"Query1");
  }
  void* dbc = nullptr;
  SQLHANDLE stmt = SQL_NULL_HANDLE;
  vcl::TComponent* owner = nullptr;
};

// Built at the first call and not freed, so the connection and the statement stay valid until the
// process ends.
World& world() {
  static World* w = new World;
  return *w;
}

void BM_EngineErrorAgainstBareDiagLoop(benchmark::State& state) {
  World& w = world();
  recmgr::testing::interleaved(
      state, 20, 50,
      [&] {
        // This constructor also reads through SQLGetDiagRec; the extra time goes into the entries,
        // the joined message and the component's context, and the destructor is timed too.
        EVlSqlEngineError error(w.owner, w.stmt, SQL_HANDLE_STMT, SQL_ERROR);
        benchmark::DoNotOptimize(error.Message().data());
        return error.ErrorCount() == 3 ? 0 : 1;
      },
      [&] {
        SQLCHAR sql_state[6];
        SQLINTEGER native = 0;
        SQLCHAR text[4096];
        SQLSMALLINT length = 0;
        int records = 0;
        // Records count from 1. With three of them the fourth call answers SQL_NO_DATA, which ends
        // the loop, so a round makes four calls.
        for (SQLSMALLINT n = 1; SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, w.stmt, n, sql_state, &native, text,
                                                              sizeof text, &length));
             ++n) {
          benchmark::DoNotOptimize(text[0]);
          ++records;
        }
        return records == 3 ? 0 : 1;
      });
}
BENCHMARK(BM_EngineErrorAgainstBareDiagLoop)->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vlsql
