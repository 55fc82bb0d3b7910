// For tests that link the package's archive: a GoogleTest environment that starts the
// package before the first test and ends it after the last, as loading and unloading
// the shared library do. Including this header registers it, once per program.
#pragma once

#include <gtest/gtest.h>

#include "components/sql/package_start.h"

namespace vlsql::testing {

class PackageEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { PackageStart(); }
  void TearDown() override { PackageEnd(); }
};

inline ::testing::Environment* const kPackageEnvironment = ::testing::AddGlobalTestEnvironment(new PackageEnvironment);

}  // namespace vlsql::testing
