// The shared core is ready once loaded: no VQCoreLibInit by its importers.
#include <gtest/gtest.h>

#include "core/vq_com.h"
#include "core/vq_module.h"
#include "core/vq_sync.h"

namespace {

// Loading the library has already run VQCoreLibInit, so the mutex calls work at once.
TEST(CoreSharedLibraryTest, WorksWithoutInit) {
  VQHANDLE mutex = nullptr;
  ASSERT_EQ(VQMutexCreate("shared", 0, &mutex), 0);
  EXPECT_EQ(VQMutexAcquire(mutex), 0);
  EXPECT_EQ(VQMutexRelease(mutex), 0);
  EXPECT_EQ(VQMutexDestroy(mutex), 0);
}

TEST(CoreSharedLibraryTest, ImportersNeverStopIt) {
  // The library holds its own start; one extra start and stop leave it up.
  EXPECT_EQ(VQCoreLibInit(), 0);
  // The count goes from 1 at load to 2 and back to 1; the core's objects are destroyed only when
  // it reaches 0.
  EXPECT_EQ(VQCoreLibUninit(), 0);
  VQHANDLE mutex = nullptr;
  ASSERT_EQ(VQMutexCreate(nullptr, 0, &mutex), 0);
  EXPECT_EQ(VQMutexDestroy(mutex), 0);
}

TEST(CoreModuleTest, SetInitializedKnowsModulesByAnyAddressInside) {
  // A static lies inside the program's own image, so its address stands for this module; a local
  // on the stack lies in none.
  static int inside_this_program = 0;
  EXPECT_EQ(VQModuleSetInitialized(&inside_this_program, 1), 0);
  EXPECT_EQ(VQModuleSetInitialized(reinterpret_cast<const void*>(&VQCoreLibInit), 1), 0);
  EXPECT_EQ(VQModuleSetInitialized(&inside_this_program, 0), 0);
  int on_the_stack = 0;  // in no loaded module
  EXPECT_EQ(VQModuleSetInitialized(&on_the_stack, 1), E_INVALIDARG);
  EXPECT_EQ(VQModuleSetInitialized(nullptr, 1), E_INVALIDARG);
  // The flag is either 0 or 1; other values are refused even for a known module.
  EXPECT_EQ(VQModuleSetInitialized(&inside_this_program, 2), E_INVALIDARG);
}

TEST(CoreModuleTest, OpensLibrariesOnBehalfOfAnInitialisedModule) {
  static int inside_this_program = 0;
  // The mark belongs to the module, not to the address, so the tests here share it. Each sets the
  // state it needs first and leaves this program at 0.
  ASSERT_EQ(VQModuleSetInitialized(&inside_this_program, 0), 0);
  VQHANDLE library = nullptr;
  EXPECT_EQ(VQModuleLibOpen(&inside_this_program, u"w64vqcl3.dll", &library), E_UNEXPECTED);
  EXPECT_EQ(library, VQ_NO_HANDLE);

  ASSERT_EQ(VQModuleSetInitialized(&inside_this_program, 1), 0);
  ASSERT_EQ(VQModuleLibOpen(&inside_this_program, u"w64vqcl3.dll", &library), 0);
  ASSERT_NE(library, VQ_NO_HANDLE);
  // Another module cannot close this module's open, and each open closes once.
  const void* core = reinterpret_cast<const void*>(&VQCoreLibInit);
  // The core is marked initialised first, so that the E_HANDLE below is about who opened the
  // library and not about an uninitialised caller.
  ASSERT_EQ(VQModuleSetInitialized(core, 1), 0);
  EXPECT_EQ(VQModuleLibClose(core, library), E_HANDLE);
  EXPECT_EQ(VQModuleLibClose(&inside_this_program, library), 0);
  EXPECT_EQ(VQModuleLibClose(&inside_this_program, library), E_HANDLE);

  // The variable still holds the closed handle, so the next check shows that a failed open
  // overwrites it.
  EXPECT_LT(VQModuleLibOpen(&inside_this_program, u"no-such-library.dll", &library), 0);
  EXPECT_EQ(library, VQ_NO_HANDLE);
  EXPECT_EQ(VQModuleLibOpen(&inside_this_program, nullptr, &library), E_INVALIDARG);
  EXPECT_EQ(VQModuleSetInitialized(&inside_this_program, 0), 0);
}

TEST(CoreModuleTest, CreatesComponentsOnlyForAnInitialisedModule) {
  static int inside_this_program = 0;
  const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Starts as a non-null pointer, so that null afterwards proves the failing call cleared it.
  void* object = &inside_this_program;
  ASSERT_EQ(VQModuleSetInitialized(&inside_this_program, 0), 0);
  EXPECT_EQ(VQModuleComCreateObject(&inside_this_program, &unknown, nullptr, &unknown, &object), E_UNEXPECTED);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(VQModuleSetInitialized(&inside_this_program, 1), 0);
  // Set again because the refused call above left it null.
  object = &inside_this_program;
  // The module may create objects now, but the made-up identifier names no class; any failure code
  // will do.
  EXPECT_LT(VQModuleComCreateObject(&inside_this_program, &unknown, nullptr, &unknown, &object), 0);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(VQModuleSetInitialized(&inside_this_program, 0), 0);
}

}  // namespace
