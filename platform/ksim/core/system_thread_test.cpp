/*
 * Runs real system threads through their life: create, reference, close, wait and dereference.
 * RunSystemThread performs that sequence for the tests that care how a thread ends, either by a
 * terminate deep in nested calls or by an escaping exception. The remaining tests cover handles
 * that are not open, a terminate from a thread that is not a system thread, and creation at too
 * high a level.
 */
#include "platform/ksim/system_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::ViolationKind;
using ksim::testing::MachineTest;

// Counts the destructors run when a frame is left.
struct Probe {
  // Atomic because the system thread counts while the test's thread resets and reads.
  static std::atomic<int> destroyed;
  ~Probe() { ++destroyed; }
};
std::atomic<int> Probe::destroyed{0};

std::atomic<bool> reached_after_terminate{false};

void Innermost() {
  Probe probe;
  // Does not return on a system thread: the throw passes through this frame and its callers, so
  // none of the stores after the calls may run.
  PsTerminateSystemThread(STATUS_SUCCESS);
  reached_after_terminate = true;
}

void Middle() {
  Probe probe;
  Innermost();
  reached_after_terminate = true;
}

void TerminatingRoutine(PVOID) {
  Probe probe;
  Middle();
  reached_after_terminate = true;
}

void ThrowingRoutine(PVOID) { throw std::runtime_error("out of the start routine"); }

// Creates a system thread running `routine`, takes its object, closes its handle and
// waits for the thread's end; answers the wait's status.
NTSTATUS RunSystemThread(PKSTART_ROUTINE routine) {
  HANDLE handle = nullptr;
  EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, routine, nullptr),
            STATUS_SUCCESS);
  PVOID object = nullptr;
  // The object gets a reference of its own because the handle is closed before the wait. Passing
  // *PsThreadType also makes the call check that the handle names a thread.
  EXPECT_EQ(ObReferenceObjectByHandle(handle, SYNCHRONIZE, *PsThreadType, KernelMode, &object, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  const NTSTATUS status = KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr);
  ObDereferenceObject(object);
  return status;
}

TEST_F(MachineTest, TerminateFromANestedCallUnwindsEveryFrame) {
  // The counter is shared by all tests that run TerminatingRoutine, so it starts from zero here.
  Probe::destroyed = 0;
  EXPECT_EQ(RunSystemThread(TerminatingRoutine), STATUS_SUCCESS);
  // One Probe each from Innermost, Middle and TerminatingRoutine.
  EXPECT_EQ(Probe::destroyed.load(), 3);
  EXPECT_FALSE(reached_after_terminate.load());
}

TEST_F(MachineTest, ExceptionEscapingASystemThreadIsRecordedAndEndsOnlyIt) {
  // The wait still succeeds, since the thread does end; the exception shows up only as a
  // violation, with its message in the text.
  EXPECT_EQ(RunSystemThread(ThrowingRoutine), STATUS_SUCCESS);
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::kException);
  EXPECT_NE(violations[0].text.find("out of the start routine"), std::string::npos);
  EXPECT_EQ(RunSystemThread(TerminatingRoutine), STATUS_SUCCESS);  // the machine goes on
}

TEST_F(MachineTest, HandlesThatAreNotOpenAreRefused) {
  PVOID object = nullptr;
  const HANDLE invented = reinterpret_cast<HANDLE>(0x40);
  EXPECT_EQ(ObReferenceObjectByHandle(invented, SYNCHRONIZE, nullptr, KernelMode, &object, nullptr),
            STATUS_INVALID_HANDLE);
  EXPECT_EQ(ZwClose(invented), STATUS_INVALID_HANDLE);
  EXPECT_EQ(ZwClose(nullptr), STATUS_INVALID_HANDLE);

  HANDLE handle = nullptr;
  ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, TerminatingRoutine, nullptr),
            STATUS_SUCCESS);
  ASSERT_EQ(ObReferenceObjectByHandle(handle, SYNCHRONIZE, nullptr, KernelMode, &object, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  // The first close removed the entry, so the same value is now refused, both here and for a new
  // reference.
  EXPECT_EQ(ZwClose(handle), STATUS_INVALID_HANDLE);
  PVOID again = nullptr;
  EXPECT_EQ(ObReferenceObjectByHandle(handle, SYNCHRONIZE, nullptr, KernelMode, &again, nullptr),
            STATUS_INVALID_HANDLE);
  // The reference taken before the close still serves for the wait, though the handle is gone.
  EXPECT_EQ(KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ObDereferenceObject(object);
}

TEST_F(MachineTest, TerminateOutsideASystemThreadIsRefused) {
  // The test's own thread is not a system thread, so the call returns a status instead of
  // throwing.
  EXPECT_EQ(PsTerminateSystemThread(STATUS_SUCCESS), STATUS_INVALID_PARAMETER);
}

TEST_F(MachineTest, CreatingAbovePassiveIsRecorded) {
  KIRQL old_irql = KfRaiseIrql(APC_LEVEL);
  HANDLE handle = nullptr;
  // The level is recorded but does not stop the creation, so a working thread comes back and must
  // be waited for like any other.
  EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, TerminatingRoutine, nullptr),
            STATUS_SUCCESS);
  // Lowered before ZwClose, which records its own violation above PASSIVE_LEVEL and would spoil
  // the count of one.
  KeLowerIrql(old_irql);
  PVOID object = nullptr;
  ASSERT_EQ(ObReferenceObjectByHandle(handle, SYNCHRONIZE, nullptr, KernelMode, &object, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ObDereferenceObject(object);
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::kIrql);
}

}  // namespace
