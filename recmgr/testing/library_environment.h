// A gtest environment that starts the class library and the record-access library's
// own start (resolver, text encoding, library lock) for a test program that links the
// library's core, as loading libw64recmgr.so would. Include it in one source per test.
#pragma once

#include <gtest/gtest.h>

#include "classlib/vqcl_init.h"
#include "recmgr/library_start.h"

namespace recmgr::testing {

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(VQCLLibInit(), S_OK);
    ASSERT_EQ(RecmgrLibraryStart(), 0);
  }
  void TearDown() override {
    RecmgrLibraryEnd();
    VQCLLibUninit();
  }
};

}  // namespace recmgr::testing
