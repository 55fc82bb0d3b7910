// A GoogleTest environment for the tests that look converters up: a stand-in root of
// its own (a name the built-in tables lack is looked up in the registry), then the
// class library started, whose start-up registers the converter classes and builds
// the encodings' tables; both undone at the end. Used by one test program at a time,
// from its main thread.
#pragma once

#include <memory>

#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::text::charset::testing {

class CharsetEnvironment : public vq::testing::LibraryEnvironment {
 public:
  void SetUp() override {
    m_root = std::make_unique<vqwin::testing::TempRoot>();
    LibraryEnvironment::SetUp();
  }
  void TearDown() override {
    LibraryEnvironment::TearDown();
    m_root.reset();
  }

 private:
  std::unique_ptr<vqwin::testing::TempRoot> m_root;
};

}  // namespace vq::text::charset::testing
