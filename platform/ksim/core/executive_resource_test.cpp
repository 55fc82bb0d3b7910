/*
 * Exercises resources and fast mutexes through the kernel calls on a simulated machine, with
 * helper threads as the competing holders. A refusal is probed with wait FALSE, which returns at
 * once, while events and RunUntilIdle fix the order of holder and waiter where a queue is needed.
 * The counting tests share an unsynchronised counter, so a broken exclusion can show as a lost
 * add.
 */
#include "platform/ksim/core/executive_resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::ViolationKind;
using ksim::testing::MachineTest;

// A resource initialised and deleted with the test.
class ResourceTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_EQ(ExInitializeResourceLite(&resource_), STATUS_SUCCESS);
  }
  void TearDown() override {
    // Helpers must have ended first: a resource still held or waited for is not deleted, and the
    // status check below would fail.
    JoinThreads();
    EXPECT_EQ(ExDeleteResourceLite(&resource_), STATUS_SUCCESS);
    MachineTest::TearDown();
  }

  // Runs `body` inside a critical region on a new thread and answers once it ended.
  void OnOtherThread(std::function<void()> body) {
    StartThread("other", [body = std::move(body)] {
      KeEnterCriticalRegion();
      body();
      KeLeaveCriticalRegion();
    });
    JoinThreads();
  }

  ERESOURCE resource_;
};

// A shared holder, and an exclusive waiter queued behind it: a starve-exclusive acquire
// is granted past the waiter, a plain shared one is not.
struct SharedPastQueued {
  const char* name;
  BOOLEAN (*acquire)(PERESOURCE, BOOLEAN);
  BOOLEAN granted;
};

class SharedPastQueuedTest : public ResourceTest, public ::testing::WithParamInterface<SharedPastQueued> {};

TEST_P(SharedPastQueuedTest, GrantsAsTheCallSays) {
  KEVENT holding, release;
  KeInitializeEvent(&holding, NotificationEvent, FALSE);
  KeInitializeEvent(&release, NotificationEvent, FALSE);
  StartThread("reader", [&] {
    KeEnterCriticalRegion();
    ExAcquireResourceSharedLite(&resource_, TRUE);
    KeSetEvent(&holding, 0, FALSE);
    KeWaitForSingleObject(&release, Executive, KernelMode, FALSE, nullptr);
    ExReleaseResourceLite(&resource_);
    KeLeaveCriticalRegion();
  });
  // Without this wait the writer could take the free resource first, and the reader would queue
  // instead.
  KeWaitForSingleObject(&holding, Executive, KernelMode, FALSE, nullptr);
  BOOLEAN writer_granted = FALSE;
  StartThread("writer", [&] {
    KeEnterCriticalRegion();
    writer_granted = ExAcquireResourceExclusiveLite(&resource_, TRUE);
    ExReleaseResourceLite(&resource_);
    KeLeaveCriticalRegion();
  });
  machine().RunUntilIdle();  // the reader holds, the writer is queued

  KeEnterCriticalRegion();
  // Must not wait: a plain shared wish would queue behind the writer, which waits for the reader,
  // which waits for the release event set only further down.
  const BOOLEAN granted = GetParam().acquire(&resource_, FALSE);
  EXPECT_EQ(granted, GetParam().granted);
  // A share kept here would hold the writer off for good, and the join below would not return.
  if (granted) ExReleaseResourceLite(&resource_);
  KeLeaveCriticalRegion();

  // The reader's release leaves no owner, so the queue walk grants the writer, whose acquire then
  // returns TRUE.
  KeSetEvent(&release, 0, FALSE);
  JoinThreads();
  EXPECT_TRUE(writer_granted);
}

INSTANTIATE_TEST_SUITE_P(Calls, SharedPastQueuedTest,
                         ::testing::Values(SharedPastQueued{"StarveExclusive", ExAcquireSharedStarveExclusive, TRUE},
                                           SharedPastQueued{"PlainShared", ExAcquireResourceSharedLite, FALSE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceTest, ExclusiveIsRecursiveAndKeepsOthersOutUntilTheLastRelease) {
  KeEnterCriticalRegion();
  ASSERT_TRUE(ExAcquireResourceExclusiveLite(&resource_, TRUE));
  ASSERT_TRUE(ExAcquireResourceExclusiveLite(&resource_, TRUE));
  ASSERT_TRUE(ExAcquireResourceSharedLite(&resource_, TRUE));  // counted as exclusive
  // Each flag starts opposite to the expected result, so a body that never ran fails the checks.
  BOOLEAN exclusive = TRUE, shared = TRUE;
  OnOtherThread([&] {
    exclusive = ExAcquireResourceExclusiveLite(&resource_, FALSE);
    shared = ExAcquireSharedStarveExclusive(&resource_, FALSE);
  });
  EXPECT_FALSE(exclusive);
  EXPECT_FALSE(shared);
  // The depth is 3 after the two exclusive and one shared acquisitions; these releases take it to
  // 2, 1 and 0, and only the last clears the owner.
  ExReleaseResourceLite(&resource_);
  ExReleaseResourceLite(&resource_);
  ExReleaseResourceLite(&resource_);
  KeLeaveCriticalRegion();
  OnOtherThread([&] {
    exclusive = ExAcquireResourceExclusiveLite(&resource_, FALSE);
    if (exclusive) ExReleaseResourceLite(&resource_);
  });
  EXPECT_TRUE(exclusive);
}

TEST_F(ResourceTest, SharedHoldersShareAndKeepAnExclusiveOut) {
  KeEnterCriticalRegion();
  ASSERT_TRUE(ExAcquireResourceSharedLite(&resource_, TRUE));
  BOOLEAN shared = FALSE, exclusive = TRUE;
  OnOtherThread([&] {
    shared = ExAcquireResourceSharedLite(&resource_, FALSE);
    if (shared) ExReleaseResourceLite(&resource_);
    // The helper has given its share back, so the refusal comes from the share the test thread
    // still holds.
    exclusive = ExAcquireResourceExclusiveLite(&resource_, FALSE);
  });
  EXPECT_TRUE(shared);
  EXPECT_FALSE(exclusive);
  ExReleaseResourceLite(&resource_);
  KeLeaveCriticalRegion();
}

TEST_F(ResourceTest, AcquireOutsideACriticalRegionRecordsOneViolation) {
  ASSERT_TRUE(ExAcquireResourceExclusiveLite(&resource_, TRUE));
  // The release does not check for a critical region, so the acquire alone accounts for the single
  // violation.
  ExReleaseResourceLite(&resource_);
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::kLock);
}

TEST_F(ResourceTest, ReleaseWithoutAnAcquisitionRecordsOneViolation) {
  ExReleaseResourceLite(&resource_);
  EXPECT_EQ(TakeViolations().size(), 1u);
}

TEST_F(ResourceTest, ExclusiveHoldersCountEveryAdd) {
  constexpr int kAdds = 20'000;
  long counter = 0;  // plain: only the resource orders it
  for (int t = 0; t < 4; ++t) {
    StartThread("adder", [&] {
      KeEnterCriticalRegion();
      for (int i = 0; i < kAdds; ++i) {
        ExAcquireResourceExclusiveLite(&resource_, TRUE);
        ++counter;
        ExReleaseResourceLite(&resource_);
      }
      KeLeaveCriticalRegion();
    });
  }
  JoinThreads();
  // Four threads times 20,000 adds make 80,000; two holders at once could lose an add and leave
  // less.
  EXPECT_EQ(counter, 4 * kAdds);
}

TEST_F(MachineTest, FastMutexRaisesToApcLevelWhileHeld) {
  FAST_MUTEX mutex;
  ExInitializeFastMutex(&mutex);
  ExAcquireFastMutex(&mutex);
  EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
  ExReleaseFastMutex(&mutex);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(MachineTest, FastMutexIsNotRecursive) {
  FAST_MUTEX mutex;
  ExInitializeFastMutex(&mutex);
  ExAcquireFastMutex(&mutex);
  ExAcquireFastMutex(&mutex);  // recorded, ignored: it would wait for itself
  // The refused acquire left the count alone, so it went from 1 to 0 once, and this single release
  // brings it back to 1 and restores the IRQL.
  ExReleaseFastMutex(&mutex);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::kLock);
}

TEST_F(MachineTest, FastMutexHoldersCountEveryAdd) {
  constexpr int kAdds = 20'000;
  FAST_MUTEX mutex;
  ExInitializeFastMutex(&mutex);
  long counter = 0;  // plain: only the mutex orders it
  for (int t = 0; t < 4; ++t) {
    StartThread("adder", [&] {
      for (int i = 0; i < kAdds; ++i) {
        ExAcquireFastMutex(&mutex);
        ++counter;
        ExReleaseFastMutex(&mutex);
      }
    });
  }
  JoinThreads();
  EXPECT_EQ(counter, 4 * kAdds);
}

}  // namespace
