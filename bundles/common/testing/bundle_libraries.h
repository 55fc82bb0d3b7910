// Test helpers for the bundle libraries: where the build puts the three libraries
// (beside the test program), their paths in Windows form as registration writes them,
// and in-process registration of a library in the current stand-in root through its
// VQDllRegisterServer export. Loaded libraries stay loaded until the process ends
// (objects of the test may still point into them). Single-threaded.
#pragma once

#include <string>
#include <vector>

namespace vq::bundles::testing {

// The library file names: "libw64vlbackuprb.so", "libw64swehrb.so",
// "libw64copybookexecmsgrb.so".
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

}  // namespace vq::bundles::testing
