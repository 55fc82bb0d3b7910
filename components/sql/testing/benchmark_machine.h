// The package's benchmarks share one stand-in machine: unixODBC fixes the folder of its
// files at its first call, so every benchmark of the program uses this root, whose
// drivers name the mock driver as both product drivers. Made on first use, with the
// package started; never freed (the program ends with it).
#pragma once

#include "components/sql/package_start.h"
#include "components/sql/testing/mock_script.h"
#include "platform/odbc/testing/odbc_test_files.h"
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

}  // namespace vlsql::testing
