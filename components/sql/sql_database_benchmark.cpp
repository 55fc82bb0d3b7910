// A TVlSqlDatabase connected and disconnected through a data source on the private
// PostgreSQL server (psqlODBC), against the bare SQLAllocHandle, SQLDriverConnect,
// SQLGetInfo(SQL_DBMS_VER), SQLDisconnect and SQLFreeHandle on the same string (goal:
// at most 1.1); and GetAliasParams of a local client data source against the nine
// RegQueryValueExW reads of the same values (goal: at most 1.5). Interleaved in one
// run, reporting both times and the ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "components/sql/sql_database.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/benchmark_machine.h"
#include "components/sql/vlodbc.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/registry.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace vlsql {
namespace {

// The lambda runs on the first call only, so both benchmarks share one session, and with it one
// environment handle. Nothing here frees it: it lasts until the process ends.
TVlSqlSession* BenchSession() {
  static TVlSqlSession* session = [] {
    auto* made = vcl::New<TVlSqlSession>(nullptr);
    made->SetSessionName("BENCH");
    return made;
  }();
  return session;
}

void BM_ConnectAgainstBareOdbc(benchmark::State& state) {
  // The check comes before anything is made, so a machine without the server reports a skip and
  // leaves nothing to clean up.
  if (!testing::pg_bench_source()) {
    state.SkipWithError("no test server runs (scripts/odbc-test-server start)");
    return;
  }
  TVlSqlSession* session = BenchSession();
  auto* database = vcl::New<TVlSqlDatabase>(session);
  database->SetDatabaseName("BENCHDB");
  database->SetAliasName(u"VQBENCH");
  database->SetLoginPrompt(false);
  // The bare side allocates its connections from the session's own environment, so neither side
  // pays for an environment inside the timed part.
  void* environment = session->Handle();
  recmgr::testing::interleaved(
      state, 10, 5,
      [&] {
        database->Open();
        // The handle is read before Close, because a closed database answers null and the check
        // would then fail on every pass.
        const bool open = database->Handle() != nullptr;
        database->Close();
        return open ? 0 : 1;
      },
      [&] {
        SQLHANDLE dbc = SQL_NULL_HANDLE;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbc))) return 1;
        SQLCHAR text[] = "DSN=VQBENCH";
        SQLCHAR completed[1024];
        SQLSMALLINT length = 0;
        int failed = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, text, SQL_NTS, completed, sizeof completed, &length,
                                                    SQL_DRIVER_NOPROMPT))
                         ? 0
                         : 1;
        char version[1024];
        if (failed == 0 && !SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_VER, version, sizeof version, &length))) failed = 1;
        if (failed == 0) SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return failed;
      });
  // The session owns the database and outlives this benchmark, so without this the database would
  // stay alive while the next benchmark runs.
  vcl::Free(database);
}
BENCHMARK(BM_ConnectAgainstBareOdbc)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AliasParamsAgainstRegistryReads(benchmark::State& state) {
  testing::BenchmarkMachine& machine = testing::benchmark_machine();
  // Ten values are written. The registry side reads the nine other than Driver, so a change to
  // this list must be carried over to `names` and to the counts checked below.
  machine.files.add_data_source("VQCLI", {{"Driver", vqodbc::testing::kClientDriver},
                                          {"ServerName", "host.1583"},
                                          {"TCPPort", "1583"},
                                          {"ServerDSN", "DEMO"},
                                          {"TransportHint", "TCP"},
                                          {"ArrayFetchOn", "1"},
                                          {"ArrayBufferSize", "8"},
                                          {"Description", "Client"},
                                          {"TranslationDLL", "/opt/xl/xlat.so"},
                                          {"TranslationOption", "3"}});
  TVlSqlSession* session = BenchSession();
  // One list serves every call. The check for exactly 11 lines therefore also fails from the
  // second call on if GetAliasParams added to the list instead of refilling it.
  vcl::Scoped<vcl::TStringList> list = vcl::NewScoped<vcl::TStringList>();
  const char16_t* names[] = {u"TranslationDLL", u"TranslationOption", u"ServerName", u"TCPPort",    u"ServerDSN",
                             u"TransportHint",  u"ArrayFetchOn",      u"ArrayBufferSize", u"Description"};
  recmgr::testing::interleaved(
      state, 20, 50,
      [&] {
        session->GetAliasParams("VQCLI", list.get());
        return list->GetCount() == 11 ? 0 : 1;
      },
      [&] {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ODBC\\ODBC.INI\\VQCLI", 0, KEY_READ, &key) != 0) return 1;
        int found = 0;
        for (const char16_t* name : names) {
          char16_t value[256];
          // RegQueryValueExW overwrites `size` with the bytes it returned, so it must be set back
          // to the full 512 bytes for each name. Otherwise a short value would leave too little
          // room for a longer one after it.
          DWORD type = 0, size = sizeof value;
          if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) == 0) ++found;
          // Keeps the compiler from treating the value just read as unused.
          benchmark::DoNotOptimize(value[0]);
        }
        RegCloseKey(key);
        // A missing value counts as a failed pass, so the time of an incomplete read is not taken
        // for a good one.
        return found == 9 ? 0 : 1;
      });
}
BENCHMARK(BM_AliasParamsAgainstRegistryReads)->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vlsql

BENCHMARK_MAIN();
