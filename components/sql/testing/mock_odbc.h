// For tests that reach the mock driver through unixODBC: one stand-in machine for the
// whole program, whose driver files name the mock driver as both product drivers.
// unixODBC fixes the folder of its files at its first call, so the folder is made once,
// before the first test, and removed after the last. Including this header registers it.
//
// Each test gets files of its own in it: NextScriptFile and NextLogFile, and
// ConnectionString names them for a connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/sql/testing/mock_script.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vlsql::testing {

class MockOdbcEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<vqwin::testing::TempRoot>();
    files_ = std::make_unique<vqodbc::testing::OdbcTestFiles>(mock_driver_file());
  }
  void TearDown() override {
    files_.reset();
    root_.reset();
  }

  static const vqwin::testing::TempRoot& Root() { return *instance->root_; }
  static const vqodbc::testing::OdbcTestFiles& Files() { return *instance->files_; }
  // A fresh file name in the root.
  static std::string NextFile(const std::string& stem) {
    return instance->root_->path() + "/" + stem + std::to_string(++instance->counter_) + ".txt";
  }
  // The connection string of the engine driver with `script` and `log`, then `extra`.
  static std::string ConnectionString(const std::string& script, const std::string& log,
                                      const std::string& extra = "") {
    return std::string("DRIVER={") + vqodbc::testing::kEngineDriver + "};MockScript=" + script + ";MockLog=" + log +
           extra;
  }

  static MockOdbcEnvironment* instance;

 private:
  std::unique_ptr<vqwin::testing::TempRoot> root_;
  std::unique_ptr<vqodbc::testing::OdbcTestFiles> files_;
  int counter_ = 0;
};

inline MockOdbcEnvironment* MockOdbcEnvironment::instance = [] {
  auto* environment = new MockOdbcEnvironment;
  ::testing::AddGlobalTestEnvironment(environment);
  return environment;
}();

}  // namespace vlsql::testing
