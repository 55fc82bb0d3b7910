/*
 * Checks the physical memory calls through the public API, on the standard profile and on two
 * others with little RAM and with RAM above 4 GiB. The helpers take plain byte addresses and
 * release both an MDL's frames and its record. The sizes are chosen so that exact frame counts can
 * be predicted from 4096-byte pages, including when free memory runs out.
 */
#include "platform/ksim/physical_memory.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::testing::MachineTest;

constexpr LONGLONG kMiB = 1024 * 1024;
constexpr LONGLONG kGiB = 1024 * kMiB;

PHYSICAL_ADDRESS At(LONGLONG address) {
  PHYSICAL_ADDRESS value;
  value.QuadPart = address;
  return value;
}

PMDL Allocate(LONGLONG low, LONGLONG high, SIZE_T bytes) { return MmAllocatePagesForMdl(At(low), At(high), At(0), bytes); }

std::vector<PFN_NUMBER> FramesOf(PMDL mdl) {
  const PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
  // Whole division is enough because an MDL of RAM starts at offset 0 and holds whole pages.
  return std::vector<PFN_NUMBER>(frames, frames + MmGetMdlByteCount(mdl) / PAGE_SIZE);
}

// Two steps in this order: the frame numbers live in the record, so they must be returned before
// it is freed.
void Free(PMDL mdl) {
  MmFreePagesFromMdl(mdl);
  ExFreePool(mdl);
}

TEST_F(MachineTest, RangesOfTheStandardProfileEndWithZeros) {
  PPHYSICAL_MEMORY_RANGE ranges = MmGetPhysicalMemoryRanges();
  ASSERT_NE(ranges, nullptr);
  EXPECT_EQ(ranges[0].BaseAddress.QuadPart, 1 * kMiB);
  EXPECT_EQ(ranges[0].NumberOfBytes.QuadPart, 3000 * kMiB);
  EXPECT_EQ(ranges[1].BaseAddress.QuadPart, 0);
  EXPECT_EQ(ranges[1].NumberOfBytes.QuadPart, 0);
  ExFreePool(ranges);
}

TEST_F(MachineTest, PagesComeFromWithinTheBounds) {
  PMDL mdl = Allocate(16 * kMiB, 4 * kGiB - 1, 1 * kMiB);
  ASSERT_NE(mdl, nullptr);
  const std::vector<PFN_NUMBER> frames = FramesOf(mdl);
  ASSERT_EQ(frames.size(), 256u);
  // The set drops duplicates, so a frame handed out twice in one MDL would make it smaller than
  // 256.
  EXPECT_EQ(std::set<PFN_NUMBER>(frames.begin(), frames.end()).size(), 256u);
  for (PFN_NUMBER frame : frames) {
    EXPECT_GE(frame, PFN_NUMBER(16 * kMiB / PAGE_SIZE));
    EXPECT_LE(frame, PFN_NUMBER((4 * kGiB - 1) / PAGE_SIZE));
  }
  Free(mdl);
}

class SmallRamTest : public MachineTest {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    // Leaves 1024 frames, 256 to 1279, few enough for a test to use them all up.
    profile.ram = {{1 * kMiB, 4 * kMiB}};
    return profile;
  }
};

// Of 4 MiB, 2.5 are taken first, so a request for 2 MiB gets the remaining 1.5 and its ByteCount
// says so. Only when no frame at all is left is the answer null. The high bound of 8 MiB lies past
// the RAM and is clamped to it.
TEST_F(SmallRamTest, ShortOfFreePagesAnswersWhatIsFree) {
  PMDL taken = Allocate(0, 8 * kMiB, 2 * kMiB + kMiB / 2);
  ASSERT_EQ(MmGetMdlByteCount(taken), 2 * kMiB + kMiB / 2);
  PMDL rest = Allocate(0, 8 * kMiB, 2 * kMiB);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(MmGetMdlByteCount(rest), kMiB + kMiB / 2);
  EXPECT_EQ(Allocate(0, 8 * kMiB, PAGE_SIZE), nullptr);  // none left
  Free(rest);
  Free(taken);
}

TEST_F(SmallRamTest, FreedFramesAreHandedOutAgain) {
  PMDL all = Allocate(0, 8 * kMiB, 4 * kMiB);
  const std::vector<PFN_NUMBER> first = FramesOf(all);
  ASSERT_EQ(first.size(), 1024u);
  Free(all);
  all = Allocate(0, 8 * kMiB, 4 * kMiB);
  // Equal in order too, since the scan always starts at the low bound and climbs.
  EXPECT_EQ(FramesOf(all), first);
  Free(all);
}

class HighRamTest : public MachineTest {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    // Added after the standard range, so it is entry 1 of the list and the zeroed end moves to
    // entry 2.
    profile.ram.push_back({4 * kGiB, 2 * kGiB});
    return profile;
  }
};

TEST_F(HighRamTest, AllocationBoundedToTheHighRangeGetsFramesAbove4GiB) {
  PPHYSICAL_MEMORY_RANGE ranges = MmGetPhysicalMemoryRanges();
  EXPECT_EQ(ranges[1].BaseAddress.QuadPart, 4 * kGiB);
  EXPECT_EQ(ranges[2].NumberOfBytes.QuadPart, 0);
  ExFreePool(ranges);
  PMDL mdl = Allocate(4 * kGiB, 6 * kGiB - 1, 16 * kMiB);
  ASSERT_NE(mdl, nullptr);
  EXPECT_EQ(MmGetMdlByteCount(mdl), 16 * kMiB);
  // 0x100000 is 4 GiB / 4096, the first frame of the high range.
  for (PFN_NUMBER frame : FramesOf(mdl)) EXPECT_GE(frame, PFN_NUMBER(0x100000));
  Free(mdl);
}

// The first two are refused by the argument check and the last by rounding to whole pages. The
// other two have valid bounds but find no free frame, which also answers null.
TEST_F(MachineTest, BadBoundsAnswerNull) {
  EXPECT_EQ(Allocate(32 * kMiB, 16 * kMiB, kMiB), nullptr);  // low above high
  EXPECT_EQ(Allocate(16 * kMiB, 32 * kMiB, 0), nullptr);     // nothing asked
  EXPECT_EQ(Allocate(0, 1 * kMiB - 1, kMiB), nullptr);       // below RAM
  EXPECT_EQ(Allocate(3001 * kMiB, 4 * kGiB, kMiB), nullptr);  // above RAM
  EXPECT_EQ(Allocate(16 * kMiB, 16 * kMiB + 100, kMiB), nullptr);  // not one whole page
}

TEST_F(MachineTest, FreeingPagesTwiceIsRecordedAndFreesNothingMore) {
  PMDL mdl = Allocate(16 * kMiB, 32 * kMiB, 8 * PAGE_SIZE);
  MmFreePagesFromMdl(mdl);
  MmFreePagesFromMdl(mdl);
  // One, not one per frame: the first call cleared the ownership flag, so the second is turned
  // away before it reaches the frames.
  EXPECT_EQ(TakeViolations().size(), 1u);
  ExFreePool(mdl);
}

}  // namespace
