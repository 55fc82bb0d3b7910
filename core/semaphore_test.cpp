#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/testing/worker_thread.h"
#include "core/vq_sync.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vq::core::testing::WorkerThread;

// Set as the last error before an open, so that an ERROR_FILE_NOT_FOUND read afterwards must come
// from that open.
constexpr DWORD kUntouched = 0xdeadbeef;
// Repeats kMaximumCount of core/semaphore.cpp, which is local to that file; the two must change
// together.
constexpr int32_t kMaximum = 0x7FFF;

// Named semaphores live in the stand-in root's namespace: each test has its own.
class CoreSemaphoreTest : public ::testing::Test {
 protected:
  // Uses EXPECT because gtest's ASSERT cannot stand in a function that returns a value. A failed
  // creation is therefore recorded too, and TearDown reports it a second time.
  VQHANDLE make(int32_t initial, const char* name = "sem", uint32_t flags = 0) {
    VQHANDLE handle = VQ_NO_HANDLE;
    EXPECT_EQ(VQSemaphoreCreate(initial, name, flags, &handle), 0);
    made_.push_back(handle);
    return handle;
  }
  void TearDown() override {
    for (VQHANDLE handle : made_) EXPECT_EQ(VQSemaphoreDestroy(handle), 0);
  }

  // As a member it exists before the test body creates a name and is still there when TearDown
  // destroys the semaphores.
  vqwin::testing::TempRoot root_;
  std::vector<VQHANDLE> made_;
};

// The count goes 2, 1, 0, then the third take is refused; two posts bring it back to 2 and the
// same happens again.
TEST_F(CoreSemaphoreTest, PostAddsAndWaitsTakeOneUnit) {
  VQHANDLE semaphore = make(2);
  EXPECT_EQ(VQSemaphoreWait(semaphore), 0);
  EXPECT_EQ(VQSemaphoreTryWait(semaphore), 0);
  EXPECT_EQ(VQSemaphoreTryWait(semaphore), E_FAIL);
  EXPECT_EQ(VQSemaphorePost(semaphore), 0);
  EXPECT_EQ(VQSemaphorePost(semaphore), 0);
  EXPECT_EQ(VQSemaphoreTryWait(semaphore), 0);
  EXPECT_EQ(VQSemaphoreTryWait(semaphore), 0);
  EXPECT_EQ(VQSemaphoreTryWait(semaphore), E_FAIL);
}

TEST_F(CoreSemaphoreTest, WaitBlocksUntilAnotherThreadPosts) {
  VQHANDLE semaphore = make(0);
  WorkerThread waiter;
  auto taken = waiter.post([&] { return VQSemaphoreWait(semaphore); });
  EXPECT_TRUE(vq::core::testing::still_blocked(taken));
  EXPECT_EQ(VQSemaphorePost(semaphore), 0);
  ASSERT_TRUE(vq::core::testing::finishes(taken));
  EXPECT_EQ(taken.get(), 0);
  // The waiter took the posted unit, so the count is back at 0.
  EXPECT_EQ(VQSemaphoreTryWait(semaphore), E_FAIL);
}

TEST_F(CoreSemaphoreTest, GetValueAlwaysAnswersMinusOne) {
  for (int32_t initial : {0, 5, kMaximum}) {
    VQHANDLE semaphore = make(initial);
    // Any value but -1 will do: it shows that the call wrote its answer.
    int32_t value = 123;
    EXPECT_EQ(VQSemaphoreGetValue(semaphore, &value), 0);
    EXPECT_EQ(value, -1);
  }
  EXPECT_EQ(VQSemaphoreGetValue(make(1), nullptr), E_INVALIDARG);
}

TEST_F(CoreSemaphoreTest, PostPastTheMaximumFailsAndKeepsTheCount) {
  // Starts at 0x7FFE: the first post reaches 0x7FFF and the second is refused.
  VQHANDLE semaphore = make(kMaximum - 1);
  EXPECT_EQ(VQSemaphorePost(semaphore), 0);
  EXPECT_EQ(VQSemaphorePost(semaphore), E_FAIL);
  // Still at the maximum: every unit can be taken, then no more.
  for (int32_t i = 0; i < kMaximum; ++i) ASSERT_EQ(VQSemaphoreTryWait(semaphore), 0) << i;
  EXPECT_EQ(VQSemaphoreTryWait(semaphore), E_FAIL);
  // A refused post does no lasting harm: once drained, the semaphore accepts units again.
  EXPECT_EQ(VQSemaphorePost(semaphore), 0);
}

TEST_F(CoreSemaphoreTest, CreateRefusesCountsOutsideTheRange) {
  // The nearest counts on either side of the valid range, -1 and 0x8000.
  for (int32_t initial : {-1, kMaximum + 1}) {
    SCOPED_TRACE(initial);
    // Null is not VQ_NO_HANDLE, so the check below shows that the failed call set the handle
    // itself.
    VQHANDLE semaphore = nullptr;
    EXPECT_EQ(VQSemaphoreCreate(initial, "bad", 0, &semaphore), E_FAIL);
    EXPECT_EQ(semaphore, VQ_NO_HANDLE);
  }
  EXPECT_EQ(VQSemaphoreCreate(0, "x", 0, nullptr), E_INVALIDARG);
}

// Flag 2 makes the stand-in semaphore "SEM:" + name, which any process of the user and
// root opens; without it the semaphore has no name at all.
TEST_F(CoreSemaphoreTest, CrossProcessFlagNamesTheSemaphore) {
  struct Case {
    const char* name;
    const char16_t* os_name;
  } const cases[] = {
      {"X", u"SEM:X"},
      {"C:\\Data\\vlqr.log", u"SEM:C:\\Data\\vlqr.log"},
      {"\xc3\xa9t\xc3\xa9", u"SEM:\u00e9t\u00e9"},  // 8-bit text is UTF-8 here
      {nullptr, u"SEM:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    VQHANDLE semaphore = make(0, c.name, VQ_SEMAPHORE_CROSS_PROCESS);
    SetLastError(kUntouched);
    HANDLE os = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, c.os_name);
    ASSERT_NE(os, nullptr) << GetLastError();
    // A unit posted through the system handle and taken through the core's handle proves that both
    // reach one object.
    EXPECT_TRUE(ReleaseSemaphore(os, 1, nullptr));
    EXPECT_EQ(VQSemaphoreTryWait(semaphore), 0);
    EXPECT_EQ(VQSemaphoreTryWait(semaphore), E_FAIL);
    CloseHandle(os);
  }
}

// Both semaphores are still open during the lookups, so not finding them means they have no name,
// not that they are gone.
TEST_F(CoreSemaphoreTest, WithoutTheFlagThereIsNoName) {
  make(1, "X", 0);
  make(1, "X", 0x1 | 0x4);  // other bits do not name it either
  for (const char16_t* name : {u"SEM:X", u"X"}) {
    SetLastError(kUntouched);
    EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
}

// The first creation sets the count to 1 and the second call's 5 is dropped, so one take through
// either handle empties both. Each call still returns its own handle, and each of them has to be
// destroyed.
TEST_F(CoreSemaphoreTest, SameNameWithTheFlagOpensTheSameSemaphore) {
  VQHANDLE first = make(1, "shared", VQ_SEMAPHORE_CROSS_PROCESS);
  VQHANDLE second = make(5, "shared", VQ_SEMAPHORE_CROSS_PROCESS);  // the count of an open is ignored
  EXPECT_NE(first, second);
  EXPECT_EQ(VQSemaphoreTryWait(second), 0);
  EXPECT_EQ(VQSemaphoreTryWait(first), E_FAIL);
  EXPECT_EQ(VQSemaphorePost(first), 0);
  EXPECT_EQ(VQSemaphoreTryWait(second), 0);

  // The same text without the flag gives a separate semaphore: its one unit can be taken while the
  // shared count stays 0.
  VQHANDLE private_one = make(1, "shared", 0);
  EXPECT_EQ(VQSemaphoreTryWait(private_one), 0);
  EXPECT_EQ(VQSemaphoreTryWait(first), E_FAIL);
}

TEST_F(CoreSemaphoreTest, OverlongNameFailsWithNoHandle) {
  // With the "SEM:" prefix this makes 304 characters, more than the MAX_PATH limit on Win32 object
  // names.
  std::string name(300, 'n');
  VQHANDLE semaphore = nullptr;
  EXPECT_EQ(VQSemaphoreCreate(0, name.c_str(), VQ_SEMAPHORE_CROSS_PROCESS, &semaphore), E_FAIL);
  EXPECT_EQ(semaphore, VQ_NO_HANDLE);
  // Without the flag the name is not the stand-in's, so any length is fine.
  make(0, name.c_str(), 0);
}

TEST_F(CoreSemaphoreTest, DestroyClosesTheLastHandle) {
  // Not made with make(), because TearDown would destroy the handle a second time.
  VQHANDLE semaphore = VQ_NO_HANDLE;
  ASSERT_EQ(VQSemaphoreCreate(0, "gone", VQ_SEMAPHORE_CROSS_PROCESS, &semaphore), 0);
  EXPECT_EQ(VQSemaphoreDestroy(semaphore), 0);
  SetLastError(kUntouched);
  EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"SEM:gone"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(CoreSemaphoreHandleTest, NoObjectHandlesAnswerEHandle) {
  for (VQHANDLE bad : {static_cast<VQHANDLE>(nullptr), VQ_NO_HANDLE}) {
    // GetValue needs a real pointer here, since a null one answers E_INVALIDARG before the handle
    // is looked at.
    int32_t value = 0;
    EXPECT_EQ(VQSemaphorePost(bad), E_HANDLE);
    EXPECT_EQ(VQSemaphoreWait(bad), E_HANDLE);
    EXPECT_EQ(VQSemaphoreTryWait(bad), E_HANDLE);
    EXPECT_EQ(VQSemaphoreGetValue(bad, &value), E_HANDLE);
  }
  EXPECT_EQ(VQSemaphoreDestroy(VQ_NO_HANDLE), E_HANDLE);
  // Destroying null succeeds, unlike destroying VQ_NO_HANDLE.
  EXPECT_EQ(VQSemaphoreDestroy(nullptr), 0);
}

// Two producers post 500 units each and two consumers take 500 each, so 1000 posts meet 1000 takes
// and no blocking wait is left without a unit.
TEST_F(CoreSemaphoreTest, ProducersAndConsumersHandOverEveryUnit) {
  VQHANDLE semaphore = make(0, "queue", VQ_SEMAPHORE_CROSS_PROCESS);
  constexpr int kPairs = 2;
  constexpr int kUnits = 500;
  std::vector<std::thread> threads;
  for (int p = 0; p < kPairs; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < kUnits; ++i) {
        while (VQSemaphorePost(semaphore) != 0) std::this_thread::yield();
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < kUnits; ++i) {
        // Odd rounds block and even rounds poll, so both ways of taking compete for the same
        // units.
        if (i % 2) {
          EXPECT_EQ(VQSemaphoreWait(semaphore), 0);
        } else {
          while (VQSemaphoreTryWait(semaphore) != 0) std::this_thread::yield();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // A unit left over here would mean that a post was counted twice or a take did not lower the
  // count.
  EXPECT_EQ(VQSemaphoreTryWait(semaphore), E_FAIL);
}

}  // namespace
