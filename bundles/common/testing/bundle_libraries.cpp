/*
 * Walks one chain from a library's file name to its host path, its Windows path, the loaded module
 * and finally an exported function, which registration then calls.
 */
#include "bundles/common/testing/bundle_libraries.h"

#include <gtest/gtest.h>

#include "platform/win32/library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"

namespace vq::bundles::testing {

const std::vector<std::string>& bundleLibraryNames() {
  static const std::vector<std::string> names = {"libw64vlbackuprb.so", "libw64swehrb.so",
                                                 "libw64copybookexecmsgrb.so", "libw64vcderb.so"};
  return names;
}

std::string libraryHostPath(const std::string& name) { return vqwin::testing::program_folder() + "/" + name; }

std::u16string libraryWindowsPath(const std::string& name) { return vqwin::windows_path(libraryHostPath(name)); }

void* loadLibrary(const std::string& name) {
  HMODULE library = LoadLibraryW(libraryWindowsPath(name).c_str());
  // An ASSERT macro cannot be used in a function that returns a value, so the failure is recorded
  // here and the null handle goes on to the caller, which has to check it.
  EXPECT_NE(library, nullptr) << name << " does not load";
  return library;
}

void* entryOf(const std::string& name, const char* entry) {
  HMODULE library = static_cast<HMODULE>(loadLibrary(name));
  return library ? reinterpret_cast<void*>(GetProcAddress(library, entry)) : nullptr;
}

int registerInProcess(const std::string& name) {
  auto entry = reinterpret_cast<HRESULT (*)(const char16_t*)>(entryOf(name, "VQDllRegisterServer"));
  // A library that did not load and one without the export both end here.
  if (!entry) return E_FAIL;
  return entry(libraryWindowsPath(name).c_str());
}

}  // namespace vq::bundles::testing
