// The shared core is ready once loaded: no VQCoreLibInit by its importers.
#include <gtest/gtest.h>

#include "core/vq_module.h"
#include "core/vq_sync.h"

namespace {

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
  EXPECT_EQ(VQCoreLibUninit(), 0);
  VQHANDLE mutex = nullptr;
  ASSERT_EQ(VQMutexCreate(nullptr, 0, &mutex), 0);
  EXPECT_EQ(VQMutexDestroy(mutex), 0);
}

TEST(CoreModuleTest, SetInitializedKnowsModulesByAnyAddressInside) {
  static int inside_this_program = 0;
  EXPECT_EQ(VQModuleSetInitialized(&inside_this_program, 1), 0);
  EXPECT_EQ(VQModuleSetInitialized(reinterpret_cast<const void*>(&VQCoreLibInit), 1), 0);
  EXPECT_EQ(VQModuleSetInitialized(&inside_this_program, 0), 0);
  int on_the_stack = 0;  // in no loaded module
  EXPECT_EQ(VQModuleSetInitialized(&on_the_stack, 1), E_INVALIDARG);
  EXPECT_EQ(VQModuleSetInitialized(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(VQModuleSetInitialized(&inside_this_program, 2), E_INVALIDARG);
}

}  // namespace
