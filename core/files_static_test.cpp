// A static copy of the core before VQCoreLibInit has no bound wide entry points: the
// calls that need them fail with E_FAIL instead of jumping to null, and work once
// the host has started the core.
#include <gtest/gtest.h>

#include "core/vq_environment.h"
#include "core/vq_file.h"
#include "platform/win32/testing/temp_root.h"

namespace {

TEST(CoreStaticCopyTest, SlotCallsFailUntilTheCoreIsStarted) {
  vqwin::testing::TempRoot root;
  VQHANDLE file = nullptr;
  EXPECT_EQ(VQFileOpen(u"C:\\early.txt", 0x40000300, 0700, &file), E_FAIL);
  EXPECT_EQ(file, VQ_NO_HANDLE);
  EXPECT_EQ(VQDirCreate(u"C:\\early", 0), E_FAIL);
  char16_t buffer[261] = {u'#'};
  EXPECT_EQ(VQPathExpand(u"x", buffer, 261), E_FAIL);
  EXPECT_EQ(buffer[0], 0);

  ASSERT_EQ(VQCoreLibInit(), 0);
  EXPECT_EQ(VQFileOpen(u"C:\\early.txt", 0x40000300, 0700, &file), 0);
  EXPECT_EQ(VQFileClose(file), 0);
  EXPECT_EQ(VQDirCreate(u"C:\\early", 0), 0);
  EXPECT_EQ(VQPathExpand(u"x", buffer, 261), 0);
  EXPECT_EQ(VQCoreLibUninit(), 0);
}

}  // namespace
