// The package's benchmarks share one stand-in machine: unixODBC fixes the folder of its
// files at its first call, so every benchmark of the program uses this root, whose
// drivers name the mock driver as both product drivers. Made on first use, with the
// package started; never freed (the program ends with it).
#pragma once

#include <vector>

#include "components/sql/package_start.h"
#include "components/sql/testing/mock_script.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/odbc/testing/pg_test_server.h"
#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/testing/temp_root.h"

namespace vlsql::testing {

struct BenchmarkMachine {
  BenchmarkMachine() : files(mock_driver_file()) { PackageStart(); }
  vqwin::testing::TempRoot root;
  vqodbc::testing::OdbcTestFiles files;
};

inline BenchmarkMachine& benchmark_machine() {
  static BenchmarkMachine* machine = new BenchmarkMachine;
  return *machine;
}

// The data source "VQBENCH" of psqlODBC on a test-server database of its own, made on
// first use; false when no test server runs (scripts/odbc-test-server start).
inline bool pg_bench_source() {
  static const bool made = [] {
    BenchmarkMachine& machine = benchmark_machine();
    vqodbc::testing::PgTestServer server;
    if (!vqodbc::testing::PgTestServer::find(server)) return false;
    static auto* db = new vqodbc::testing::PgTestDatabase;
    const std::vector<vqwin::OdbcIniChange> driver = {{"VQ PostgreSQL", "Driver", vqodbc::testing::psql_driver_file()}};
    vqwin::write_odbc_ini(machine.files.drivers_file(), driver);
    machine.files.add_data_source("VQBENCH", {{"Driver", "VQ PostgreSQL"}, {"Database", db->name()}});
    return true;
  }();
  return made;
}

}  // namespace vlsql::testing
