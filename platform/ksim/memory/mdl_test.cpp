/*
 * Exercises the MDL calls against a simulated machine: partial MDLs over many ranges, injected
 * mapping and probe failures, non-paged pool, and recorded misuse. Buffer and LockedMdl tie the
 * host memory and the lock to a scope, so a test declares the buffer first and the MDL over it is
 * unlocked and freed before the memory goes. Failures are armed through machine() and used up by
 * later calls, which makes the order of calls inside a test part of what it checks.
 */
#include "platform/ksim/mdl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::testing::MachineTest;

// A caller's buffer of eight pages, page-aligned, as user buffers reach the kernel.
struct Buffer {
  // Page alignment lets the tests turn an offset into a page index by plain division; with
  // PAGE_SIZE 4096, offset 12000 is in page 2.
  Buffer() : bytes(static_cast<char*>(std::aligned_alloc(PAGE_SIZE, 8 * PAGE_SIZE))) {}
  ~Buffer() { std::free(bytes); }
  char* bytes;
};

// A locked MDL over `length` bytes of the caller's buffer from `offset`.
struct LockedMdl {
  LockedMdl(char* address, ULONG length) : mdl(IoAllocateMdl(address, length, FALSE, FALSE, nullptr)) {
    MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
  }
  ~LockedMdl() {
    // Unlocking must precede the free, since it reads and writes the record.
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }
  PMDL mdl;
};

// A partial MDL over (offset, length) of a source over (source offset, source length).
struct PartialCase {
  ULONG source_offset;
  ULONG source_length;
  ULONG offset;  // within the source
  ULONG length;  // 0: to the source's end
};

class PartialMdlTest : public MachineTest, public ::testing::WithParamInterface<PartialCase> {};

// Builds a partial MDL for each case and compares its address, length and frames with values
// worked out from the case alone. The target is allocated for the resolved length but built with
// the raw one, so a case with length 0 goes through the branch that runs to the source's end.
TEST_P(PartialMdlTest, DescribesTheRangeWithTheSourcesFrames) {
  const PartialCase& c = GetParam();
  Buffer buffer;
  LockedMdl source(buffer.bytes + c.source_offset, c.source_length);
  char* at = buffer.bytes + c.source_offset + c.offset;
  const ULONG length = c.length ? c.length : c.source_length - c.offset;
  PMDL target = IoAllocateMdl(at, length, FALSE, FALSE, nullptr);
  ASSERT_NE(target, nullptr);
  IoBuildPartialMdl(source.mdl, target, at, c.length);

  EXPECT_EQ(MmGetMdlVirtualAddress(target), at);
  EXPECT_EQ(MmGetMdlByteOffset(target), reinterpret_cast<ULONG_PTR>(at) % PAGE_SIZE);
  EXPECT_EQ(MmGetMdlByteCount(target), length);
  // For source offset 3000 and range offset 9000 the range starts at 12000, in page 2, while the
  // source starts in page 0, so the target's first frame is the source's frame 2.
  const size_t first_page = (c.source_offset + c.offset) / PAGE_SIZE - c.source_offset / PAGE_SIZE;
  const size_t pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(at, length);
  for (size_t i = 0; i < pages; ++i) {
    EXPECT_EQ(MmGetMdlPfnArray(target)[i], MmGetMdlPfnArray(source.mdl)[first_page + i]) << "page " << i;
    // Checked against the address as well, so a source with wrong frames cannot pass merely
    // because the target copied them.
    EXPECT_EQ(MmGetMdlPfnArray(target)[i],
              ((reinterpret_cast<ULONG_PTR>(at) >> PAGE_SHIFT) + i) | KSIM_PSEUDO_FRAME);
  }
  EXPECT_TRUE(target->MdlFlags & MDL_PARTIAL);
  // The lookup succeeds because the target inherited the source's locked flag.
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(target, HighPagePriority), at);
  // Freed without MmUnlockPages, which would record misuse on a partial MDL; the lock belongs to
  // the source.
  IoFreeMdl(target);
}

INSTANTIATE_TEST_SUITE_P(Ranges, PartialMdlTest,
                         ::testing::Values(PartialCase{0, 5 * PAGE_SIZE, 0, 100},          // at the start
                                           PartialCase{100, 10000, 0, 100},                // inside the first page
                                           PartialCase{100, 10000, 3996 - 100, 200},       // across a page end
                                           PartialCase{100, 10000, PAGE_SIZE - 100, PAGE_SIZE},  // a whole page
                                           PartialCase{3000, 20000, 9000, 0},              // to the end
                                           PartialCase{4095, 2, 1, 1}),
                         [](const auto& info) { return "range" + std::to_string(info.index); });                   // the source's last byte

// Three armed failures answer three lookups, and the fourth maps. The buffer starts 10 bytes into
// a page to show that the address keeps the byte offset.
TEST_F(MachineTest, InjectedMappingFailuresAnswerNullThenTheAddress) {
  Buffer buffer;
  LockedMdl locked(buffer.bytes + 10, 3 * PAGE_SIZE);
  machine().FailMdlMappings(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MmGetSystemAddressForMdlSafe(locked.mdl, HighPagePriority), nullptr);
  EXPECT_FALSE(locked.mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(locked.mdl, HighPagePriority), buffer.bytes + 10);
  EXPECT_TRUE(locked.mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA);
}

// Non-paged pool is mapped already: an injected failure is not spent on it.
TEST_F(MachineTest, NonPagedPoolHasItsAddressWithoutMapping) {
  void* block = ExAllocatePoolWithTag(NonPagedPool, 3 * PAGE_SIZE, ksim::PoolTag("kdLB"));
  PMDL mdl = IoAllocateMdl(block, 3 * PAGE_SIZE, FALSE, FALSE, nullptr);
  MmBuildMdlForNonPagedPool(mdl);
  // Armed before the pool lookup, so if that lookup consulted the counter it would answer null
  // here and the locked MDL below would map.
  machine().FailMdlMappings(1);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), block);
  Buffer buffer;
  LockedMdl locked(buffer.bytes, 100);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(locked.mdl, NormalPagePriority), nullptr);  // spent here
  IoFreeMdl(mdl);
  ExFreePool(block);
}

TEST_F(MachineTest, ProbeWithAnInjectedFailureRaisesTheStatus) {
  Buffer buffer;
  PMDL mdl = IoAllocateMdl(buffer.bytes, 100, FALSE, FALSE, nullptr);
  machine().FailPageProbes(STATUS_INSUFFICIENT_RESOURCES);
  NTSTATUS raised = STATUS_SUCCESS;
  try {
    MmProbeAndLockPages(mdl, KernelMode, IoModifyAccess);
  } catch (const ksim::RaisedStatus& e) {
    raised = e.status();
  }
  EXPECT_EQ(raised, STATUS_INSUFFICIENT_RESOURCES);
  // The raise happens before any flag is set, so the same MDL can be probed again.
  EXPECT_FALSE(mdl->MdlFlags & MDL_PAGES_LOCKED);
  MmProbeAndLockPages(mdl, KernelMode, IoModifyAccess);  // the next one succeeds
  EXPECT_TRUE(mdl->MdlFlags & MDL_PAGES_LOCKED);
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
}

TEST_F(MachineTest, ExRaiseStatusIsCaughtWithItsStatus) {
  NTSTATUS raised = STATUS_SUCCESS;
  try {
    ExRaiseStatus(STATUS_NOT_SUPPORTED);
  } catch (const ksim::RaisedStatus& e) {
    raised = e.status();
  }
  EXPECT_EQ(raised, STATUS_NOT_SUPPORTED);
}

// Makes four misuses, each recorded once: mapping an unlocked MDL, unlocking it, a partial build
// too big for its target, and one starting outside the source.
TEST_F(MachineTest, MdlMisuseIsRecordedAndChangesNothing) {
  Buffer buffer;
  PMDL unlocked = IoAllocateMdl(buffer.bytes, 100, FALSE, FALSE, nullptr);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(unlocked, NormalPagePriority), nullptr);
  MmUnlockPages(unlocked);
  LockedMdl source(buffer.bytes, 2 * PAGE_SIZE);
  PMDL small = IoAllocateMdl(buffer.bytes, 100, FALSE, FALSE, nullptr);
  // The range fits the source exactly, so only the target's capacity check can refuse it.
  IoBuildPartialMdl(source.mdl, small, buffer.bytes, 2 * PAGE_SIZE);  // two pages into a one-page MDL
  // Starts 12288 bytes into a source of 8192.
  IoBuildPartialMdl(source.mdl, small, buffer.bytes + 3 * PAGE_SIZE, 10);  // outside the source
  EXPECT_EQ(small->ByteCount, 100u);
  EXPECT_EQ(TakeViolations().size(), 4u);
  EXPECT_EQ(IoAllocateMdl(buffer.bytes, 0, FALSE, FALSE, nullptr), nullptr);
  IoFreeMdl(small);
  IoFreeMdl(unlocked);
}

}  // namespace
