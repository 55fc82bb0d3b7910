// Test helpers for the bundle libraries: where the build puts the four libraries
// (beside the test program), their paths in Windows form as registration writes them,
// in-process registration of a library in the current stand-in root through its
// VQDllRegisterServer export, and a fixture that registers one library that way in a
// fresh root. Loaded libraries stay loaded until the process ends (objects of the test
// may still point into them). Single-threaded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/testing/temp_root.h"
#include "platform/win32/win_types.h"

namespace vq::bundles::testing {

// The library file names: "libw64vlbackuprb.so", "libw64swehrb.so",
// "libw64copybookexecmsgrb.so", "libw64vcderb.so".
const std::vector<std::string>& bundleLibraryNames();
std::string libraryHostPath(const std::string& name);
std::u16string libraryWindowsPath(const std::string& name);

// The library loaded (once per process) by its absolute path; aborts the test's
// assertion with a message when it does not load.
void* loadLibrary(const std::string& name);
// The export `entry` of the loaded library, or null.
void* entryOf(const std::string& name, const char* entry);

// VQDllRegisterServer of the library with its own Windows path: its answer.
int registerInProcess(const std::string& name);

// A test in a fresh stand-in root in which the library file `kLibrary` is registered
// in process before the test body runs.
template <const char* kLibrary>
class RegisteredLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(registerInProcess(kLibrary), S_OK); }

  vqwin::testing::TempRoot m_root;
};

}  // namespace vq::bundles::testing
