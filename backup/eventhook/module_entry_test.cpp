// The module entry of libw64sweh.so, seen from child processes that carry no class
// library of their own: loading the library starts the class library inside it before
// any export is called, its code then answers, and unloading it stops the class
// library again, twice in a row; a process that ends with the library loaded, as every
// host does (none unloads the handler), releases what the module made without a
// sanitizer report.
//
// The start is seen through the thread's new-handler: the class library's start
// installs its own (an address inside the library) and its stop puts back the one it
// found. The unload itself is not checked for leaks: the singletons' holders with
// their class locks are kept for the process's exit (handler_singleton.h), so an
// unload leaves them behind.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/vq_core.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/win_types.h"

namespace {

void testHandler() {}

// The handler now installed on this thread, left installed.
VQNewHandler currentHandler() {
  VQNewHandler current = VQSetNewHandler(&testHandler);
  VQSetNewHandler(current);
  return current;
}

const void* libraryOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

std::string libraryPath() { return vqwin::testing::program_folder() + "/libw64sweh.so"; }

// In a child: 1 after telling on standard error which step failed.
int fail(const char* step) {
  std::fprintf(stderr, "%s\n", step);
  return 1;
}

// In a child: loads the library, checks that the class library inside it started and
// that its code answers; then `unregister` is its DllUnregisterServer.
int load(void*& library, HRESULT (*&unregister)()) {
  const std::string path = libraryPath();
  if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) return fail("loaded before the load");
  library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return fail(dlerror());
  unregister = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
  if (!unregister) return fail("no DllUnregisterServer");
  const void* module = libraryOf(reinterpret_cast<const void*>(unregister));
  if (libraryOf(reinterpret_cast<const void*>(currentHandler())) != module) {
    return fail("the class library inside the module was not started at load");
  }
  // Nothing is registered in the test's root.
  if (unregister() != VQ_E_NOT_FOUND) return fail("DllUnregisterServer does not answer the read's code");
  return 0;
}

int loadAndUnloadTwice() {
  VQSetNewHandler(&testHandler);
  for (int round = 1; round <= 2; ++round) {
    void* library = nullptr;
    HRESULT (*unregister)() = nullptr;
    if (load(library, unregister) != 0) return 1;
    if (dlclose(library) != 0) return fail(dlerror());
    if (dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD)) return fail("still loaded after the unload");
    if (currentHandler() != &testHandler) return fail("the class library was not stopped at unload");
  }
  return 0;
}

// Ends the process through exit, so the module's objects are released and the leak
// check at exit runs.
int loadAndEndTheProcess() {
  void* library = nullptr;
  HRESULT (*unregister)() = nullptr;
  if (load(library, unregister) != 0) return 1;
  auto install = reinterpret_cast<HRESULT (*)(BOOL, const char16_t*)>(dlsym(library, "DllInstall"));
  if (!install || install(TRUE, u"") != S_OK || unregister() != S_OK) return fail("the library's registration fails");
  std::exit(0);
}

class ModuleEntryTest : public ::testing::Test {
 protected:
  void runChild(int (*body)()) {
    vqwin::testing::HostChild child(body);
    ASSERT_TRUE(child.started()) << child.spawn_error();
    EXPECT_EQ(child.wait(), 0) << "see the child's report above";
  }

  vqwin::testing::TempRoot m_root;
};

TEST_F(ModuleEntryTest, LoadStartsTheClassLibraryAndUnloadStopsIt) { runChild(&loadAndUnloadTwice); }

TEST_F(ModuleEntryTest, AProcessEndingWithTheModuleLoadedReleasesItCleanly) { runChild(&loadAndEndTheProcess); }

}  // namespace
