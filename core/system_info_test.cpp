// VQGetSystemInfo against the figures of sysinfo and sysconf, and the console alert.
#include "core/vq_system.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

TEST(SystemInfoTest, AnswersTheSystemsFigures) {
  VQSystemInfo info;
  ASSERT_EQ(VQGetSystemInfo(&info, sizeof info), 0);
  struct sysinfo si;
  ASSERT_EQ(sysinfo(&si), 0);
  EXPECT_EQ(info.totalPhysical, uint64_t(si.totalram) * si.mem_unit);
  EXPECT_EQ(info.processorCount, sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_GT(info.availablePhysical, 0u);
  // Holds for either source of the available figure, as both describe a part of the same physical
  // memory.
  EXPECT_LE(info.availablePhysical, info.totalPhysical);
  EXPECT_LE(info.totalVirtual, uint64_t(1) << 47);
  // Strictly less, because a running process has always mapped some of its address space.
  EXPECT_LT(info.availableVirtual, info.totalVirtual);
}

TEST(SystemInfoTest, RefusesAShortRecord) {
  unsigned char record[63];
  // The size passed decides, and it is checked before anything is written to the buffer.
  EXPECT_EQ(VQGetSystemInfo(record, sizeof record), E_INVALIDARG);
  EXPECT_EQ(VQGetSystemInfo(nullptr, 64), E_INVALIDARG);
}

TEST(ErrorAlertTest, ConsoleMethodWritesOneStderrLine) {
  ASSERT_EQ(VQErrorAlertSetMethod(9), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(VQErrorAlert(1, u"VCDE Exception Alert", u"host: Unexpected Exception c0000005"), 0);
  // The title and the text are joined by a colon and a space, and a newline ends the line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VCDE Exception Alert: host: Unexpected Exception c0000005\n");
  EXPECT_EQ(VQErrorAlert(2, u"t", u"x"), E_INVALIDARG);
}

}  // namespace
