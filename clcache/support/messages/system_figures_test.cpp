// The memory figures from injected system records, the host's own, and segment memory.
#include "clcache/support/messages/system_figures.h"

#include <gtest/gtest.h>

#include "clcache/support/messages/segment_memory.h"

namespace {

constexpr uint64_t GiB = uint64_t(1) << 30;

// Copies its records out even when it answers false, so a test can show that the answer, not the
// record's content, decides whether the figures count.
class InjectedSources : public VcdeSystemSources {
 public:
  bool systemInfo(VQSystemInfo* out) override {
    *out = info;
    return haveInfo;
  }
  bool performance(VcdePerformanceRecord* out) override {
    *out = record;
    return havePerformance;
  }
  VQSystemInfo info{};
  VcdePerformanceRecord record{};
  bool haveInfo = true;
  bool havePerformance = true;
};

// Captures into fresh figures on each call, so a test can change the sources and capture again
// without leftovers from the previous snapshot.
VcdeSystemFigures capture(InjectedSources& sources) {
  VcdeSystemFigures figures;
  figures.capture(sources);
  return figures;
}

// Each minimum is decided by the virtual figure: usable is min(8, 6) = 6 GiB and free is min(3, 2)
// = 2 GiB. Available is then limited by the uncommitted pages: 262144 x 4096 bytes = 1 GiB, less
// than the 2 GiB free.
TEST(SystemFigures, UsableFreeAndAvailableMemory) {
  InjectedSources sources;
  sources.info.totalPhysical = 8 * GiB;
  sources.info.availablePhysical = 3 * GiB;
  sources.info.totalVirtual = 6 * GiB;
  sources.info.availableVirtual = 2 * GiB;
  sources.info.processorCount = 12;
  sources.record = {1000, 1000 + 262144, 4096};  // 1 GiB of physical pages uncommitted
  VcdeSystemFigures figures = capture(sources);
  EXPECT_EQ(figures.usableMemory64(), 6 * GiB);
  EXPECT_EQ(figures.freeMemory64(), 2 * GiB);
  EXPECT_EQ(figures.availableMemory64(), 1 * GiB);
  EXPECT_EQ(figures.processorCount(), 12);

  sources.record = {2000, 2000, 4096};  // the commit reaches the physical total
  EXPECT_EQ(capture(sources).availableMemory64(), 0u);
  // The record still describes a full commit, which would give 0; with a false answer it is
  // ignored and the free memory stands.
  sources.havePerformance = false;
  EXPECT_EQ(capture(sources).availableMemory64(), 2 * GiB);
}

// Keeping only the low 32 bits would turn 17 GiB into 1 GiB and 32 GiB into 0, so these sizes tell
// saturation from truncation.
TEST(SystemFigures, ThirtyTwoBitFormsSaturate) {
  InjectedSources sources;
  sources.info = {32 * GiB, 17 * GiB, 128 * GiB, 100 * GiB, {}, 4, {}};
  sources.havePerformance = false;
  VcdeSystemFigures figures = capture(sources);
  EXPECT_EQ(figures.freeMemory(), 0xFFFFFFFFu);
  EXPECT_EQ(figures.availableMemory(), 0xFFFFFFFFu);
  EXPECT_EQ(figures.usableMemory(), 0xFFFFFFFFu);
  sources.info.availablePhysical = 1000;
  EXPECT_EQ(capture(sources).freeMemory(), 1000u);
}

// The processor count falls back to 1 rather than 0, unlike the memory amounts.
TEST(SystemFigures, NoSystemInformationReadsZero) {
  InjectedSources sources;
  sources.haveInfo = false;
  VcdeSystemFigures figures = capture(sources);
  EXPECT_EQ(figures.usableMemory(), 0u);
  EXPECT_EQ(figures.freeMemory(), 0u);
  EXPECT_EQ(figures.availableMemory(), 0u);
  EXPECT_EQ(figures.processorCount(), 1);
}

TEST(SystemFigures, TheHostsFiguresAreConsistent) {
  VcdeHostSystemSources host;
  VcdeSystemFigures figures;
  figures.capture(host);
  ASSERT_TRUE(figures.haveSystemInfo());
  EXPECT_TRUE(figures.havePerformance());
  EXPECT_GT(figures.usableMemory64(), 0u);
  EXPECT_LE(figures.availableMemory64(), figures.freeMemory64());
  EXPECT_LE(figures.freeMemory64(), figures.usableMemory64());
}

// 10000 bytes take three pages of 4096, hence 12288.
TEST(SegmentMemory, CommitRaisesTheWorkingSetAndReleaseLowersIt) {
  VcdeRecordedWorkingSet workingSet;
  VcdeSegment segment;
  ASSERT_TRUE(VcdeSegmentCommit(workingSet, 10000, &segment));
  EXPECT_EQ(workingSet.raised(), 12288u);
  // Touches the last byte asked for; a mapping that could not be written would fault here.
  static_cast<char*>(segment.address)[9999] = 1;  // read-write
  VcdeSegmentRelease(workingSet, &segment);
  EXPECT_EQ(workingSet.raised(), 0u);
  EXPECT_EQ(segment.address, nullptr);

  EXPECT_FALSE(VcdeSegmentCommit(workingSet, 0, &segment));
  EXPECT_EQ(workingSet.raised(), 0u);
}

// Lowering by the failed segment's 8192 would take the unsigned sum of 4096 below zero and wrap
// it.
TEST(SegmentMemory, AFailedRaiseIsNotLoweredAtRelease) {
  VcdeRecordedWorkingSet workingSet;
  VcdeSegment kept, failed;
  ASSERT_TRUE(VcdeSegmentCommit(workingSet, 4096, &kept));
  workingSet.failRaises(true);
  ASSERT_TRUE(VcdeSegmentCommit(workingSet, 8192, &failed));  // the memory is still had
  EXPECT_EQ(failed.remembered, 0u);
  VcdeSegmentRelease(workingSet, &failed);
  EXPECT_EQ(workingSet.raised(), 4096u);
  VcdeSegmentRelease(workingSet, &kept);
  EXPECT_EQ(workingSet.raised(), 0u);
}

}  // namespace
