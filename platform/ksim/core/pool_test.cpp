/*
 * Drives the pool through the calls a driver makes and checks what they answer, what the verifier
 * records and what the leak report lists. The fault plan cases share one table-driven test, in
 * which a plan added to the machine meets a list of allocations in order. The other tests provoke
 * a single condition each and then read the recorded violations, the block's bytes or the report.
 */
#include "platform/ksim/core/pool.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ksim/core/pool_fault_plan.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::PoolFaultPlan;
using ksim::PoolTag;
using ksim::ViolationKind;
using ksim::testing::MachineTest;

constexpr ULONG kTagAC = PoolTag("kdAC");
constexpr ULONG kTagID = PoolTag("kdID");

// A plan and a series of allocations: which of them answer null.
struct PlanCase {
  const char* name;
  PoolFaultPlan plan;
  std::vector<std::pair<ULONG, SIZE_T>> allocations;  // tag, bytes
  // One answer per entry of `allocations`, at the same index; true where the pool must return
  // null.
  std::vector<bool> refused;
};

class FaultPlanTest : public MachineTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(FaultPlanTest, RefusesWhatThePlanNames) {
  machine().AddPoolFaultPlan(GetParam().plan);
  std::vector<bool> refused;
  for (const auto& [tag, bytes] : GetParam().allocations) {
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, bytes, tag);
    refused.push_back(block == nullptr);
    // Freed with its own tag at once, so that the case adds no tag violation and leaves no live
    // block behind.
    if (block) ExFreePoolWithTag(block, tag);
  }
  EXPECT_EQ(refused, GetParam().refused);
}

// ThirdOfATag shows that other tags are not counted: the kdID request at index 1 is passed over,
// so the third kdAC is the one at index 3. Above4096 fixes the comparison as strict: 4096 bytes
// pass, 4097 do not. In AboveUntilShrunk the request for exactly 1000 ends the plan, so the 2000
// after it succeeds.
INSTANTIATE_TEST_SUITE_P(
    Plans, FaultPlanTest,
    ::testing::Values(
        PlanCase{"FirstOfATag", PoolFaultPlan::NthOfTag(kTagAC, 1),
                 {{kTagID, 64}, {kTagAC, 64}, {kTagAC, 64}, {kTagAC, 64}}, {false, true, false, false}},
        PlanCase{"ThirdOfATag", PoolFaultPlan::NthOfTag(kTagAC, 3),
                 {{kTagAC, 64}, {kTagID, 64}, {kTagAC, 64}, {kTagAC, 64}, {kTagAC, 64}}, {false, false, false, true, false}},
        PlanCase{"AllOfATag", PoolFaultPlan::AllOfTag(kTagAC),
                 {{kTagAC, 8}, {kTagID, 8}, {kTagAC, 8}}, {true, false, true}},
        PlanCase{"Above4096", PoolFaultPlan::Above(4096),
                 {{kTagAC, 4096}, {kTagID, 4097}, {kTagAC, 100}, {kTagAC, 8192}}, {false, true, false, true}},
        PlanCase{"AboveForOneTag", PoolFaultPlan::Above(4096, kTagID),
                 {{kTagAC, 8192}, {kTagID, 8192}, {kTagID, 64}}, {false, true, false}},
        PlanCase{"AboveUntilShrunk", PoolFaultPlan::AboveUntilShrunk(1000),
                 {{kTagAC, 2000}, {kTagAC, 1500}, {kTagAC, 1000}, {kTagAC, 2000}}, {true, true, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A table sized down in quarter steps until the pool gives it: it gets the first size at
// or below the limit, and the next allocation is left alone.
TEST_F(MachineTest, QuarterStepShrinkSucceedsAtTheFirstSizeWithinTheLimit) {
  constexpr SIZE_T kLimit = 300'000;
  machine().AddPoolFaultPlan(PoolFaultPlan::AboveUntilShrunk(kLimit, kTagAC));
  // The sizes run 1048576, 786432, 589824, 442368, 331776, 248832; the last is the first within
  // 300000, so the pool refuses five requests and grants the sixth.
  SIZE_T expected = 1 << 20;
  while (expected > kLimit) expected -= expected / 4;
  SIZE_T size = 1 << 20;
  PVOID table = nullptr;
  while (!(table = ExAllocatePoolWithTag(NonPagedPool, size, kTagAC))) size -= size / 4;
  EXPECT_EQ(size, expected);
  ExFreePoolWithTag(table, kTagAC);
  // Far above the limit again, but the granted request has spent the plan.
  PVOID large = ExAllocatePoolWithTag(NonPagedPool, 1 << 20, kTagAC);
  EXPECT_NE(large, nullptr);
  ExFreePoolWithTag(large, kTagAC);
}

TEST_F(MachineTest, NewBlocksReadA5) {
  // The smallest block, a middling one and one a byte longer than 4096, so the fill is checked to
  // the last byte at odd sizes too.
  for (SIZE_T bytes : {SIZE_T(1), SIZE_T(512), SIZE_T(4097)}) {
    auto* block = static_cast<unsigned char*>(ExAllocatePoolWithTag(PagedPool, bytes, kTagAC));
    ASSERT_NE(block, nullptr);
    for (SIZE_T i = 0; i < bytes; ++i) ASSERT_EQ(block[i], 0xA5) << "byte " << i << " of " << bytes;
    block[0] = 0;  // a later block does not inherit this
    ExFreePool(block);
  }
}

TEST_F(MachineTest, FreeingWithAnotherTagIsRecordedAndFreesTheBlock) {
  PVOID block = ExAllocatePoolWithTag(NonPagedPool, 32, kTagAC);
  ExFreePoolWithTag(block, kTagID);
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::kPool);
  EXPECT_NE(violations[0].text.find("kdID"), std::string::npos);
  EXPECT_NE(violations[0].text.find("kdAC"), std::string::npos);
  // The wrong tag must not keep the block alive: an empty report shows that it was unlinked all
  // the same.
  EXPECT_TRUE(machine().PoolLeakReport().empty());
}

TEST_F(MachineTest, PagedPoolAtDispatchIsRecorded) {
  const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  PVOID paged = ExAllocatePoolWithTag(PagedPool, 32, kTagAC);
  PVOID nonpaged = ExAllocatePoolWithTag(NonPagedPool, 32, kTagAC);
  KeLowerIrql(old_irql);
  // Both frees wait until the level is lowered. A null `paged` would show up here as a second
  // violation, because freeing null is recorded, so the count of one also shows that the paged
  // request was still granted.
  ExFreePool(paged);
  ExFreePool(nonpaged);
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::kIrql);
}

TEST_F(MachineTest, FreeingNullIsRecorded) {
  ExFreePool(nullptr);
  EXPECT_EQ(TakeViolations().size(), 1u);
}

TEST_F(MachineTest, LeakReportNamesTagSizeAndOwner) {
  PVOID block;
  {
    // The scope ends before `other` is allocated. `block` is still reported for "testdrv"
    // afterwards, so the owner is fixed at allocation.
    ksim::PoolOwnerScope owner("testdrv");
    block = ExAllocatePoolWithTag(NonPagedPool, 100, kTagAC);
  }
  PVOID other = ExAllocatePoolWithTag(NonPagedPool, 7, kTagID);  // the machine's own
  const std::string report = machine().PoolLeakReport("testdrv");
  EXPECT_NE(report.find("\"kdAC\""), std::string::npos) << report;
  EXPECT_NE(report.find("100 bytes"), std::string::npos) << report;
  EXPECT_NE(report.find("\"testdrv\""), std::string::npos) << report;
  EXPECT_EQ(report.find("kdID"), std::string::npos) << report;
  EXPECT_TRUE(machine().PoolLeakReport("otherdrv").empty());
  EXPECT_NE(machine().PoolLeakReport().find("kdID"), std::string::npos);
  ExFreePool(block);
  ExFreePool(other);
  EXPECT_TRUE(machine().PoolLeakReport().empty());
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(MachineTest, WriteOnePastABlockIsCaughtByTheAddressSanitizer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block ends where its host allocation ends, so index 100 is the first byte outside it, with
  // no slack to hide the write. The volatile pointer keeps the compiler from dropping a store that
  // nothing reads.
  auto* block = static_cast<volatile char*>(ExAllocatePoolWithTag(NonPagedPool, 100, kTagAC));
  EXPECT_DEATH(block[100] = 1, "heap-buffer-overflow");
  ExFreePool(const_cast<char*>(block));
}
#endif

}  // namespace
