// A GoogleTest environment that starts the class library for the whole test program
// and stops it at the end, for tests that need the registered classes.
#pragma once

#include <gtest/gtest.h>

#include "classlib/vqcl_init.h"

namespace vq::testing {

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(VQCLLibInit(), S_OK); }
  void TearDown() override { EXPECT_EQ(VQCLLibUninit(), S_OK); }
};

}  // namespace vq::testing
