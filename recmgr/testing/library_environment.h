// A gtest environment that starts the class library and the record-access library's
// own start (resolver, text encoding, library lock) for a test program that links the
// library's core, as loading libw64recmgr.so would, on a stand-in root of the program's
// own (the start reads the registry), so that no test reaches an operator's root. A test
// may still make a root of its own inside it. Include it in one source per test.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "classlib/vqcl_init.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/library_start.h"

namespace recmgr::testing {

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_.emplace();
    ASSERT_EQ(VQCLLibInit(), S_OK);
    ASSERT_EQ(RecmgrLibraryStart(), 0);
  }
  void TearDown() override {
    RecmgrLibraryEnd();
    VQCLLibUninit();
    root_.reset();
  }

 private:
  std::optional<vqwin::testing::TempRoot> root_;
};

}  // namespace recmgr::testing
