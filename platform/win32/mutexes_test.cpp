// Mutexes: recursive ownership, release by the owner only, abandonment by an ended
// owner thread, unnamed and named, and the name rules (cross-process behaviour:
// cross_process_mutex_test.cpp).
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/testing/temp_root.h"
#include "platform/win32/windows.h"

namespace {

// Counts the levels through: creation and two waits make three, so three releases succeed and the
// fourth fails.
TEST(MutexTest, AnUnnamedMutexIsHeldRecursively) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  DWORD other = 0;
  // Tried from another thread because this one would just gain a level. The join also makes it
  // safe to read `other` afterwards.
  std::thread([&] { other = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT) << "held by this thread";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex)) << "three levels: the initial one and two waits";
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  // The thread ends without a release, and join() returns only after its end has abandoned the
  // mutex, so the next wait is sure to see that.
  std::thread([&] { other = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0) << "free: the thread takes it and ends owning it";
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandoned only once";
  // The abandoned take and the wait after it are two levels, hence two releases.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(MutexTest, OnlyTheOwnerReleases) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(mutex, nullptr);
  // Starts as the opposite of the expected result, so the check cannot pass unless the thread
  // stored its answer.
  BOOL released = TRUE;
  DWORD error = 0;
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  std::thread([&] {
    SetLastError(0xdeadbeef);
    released = ReleaseMutex(mutex);
    // The last error is kept per thread, so it has to be read on the thread that made the failing
    // call.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, ERROR_NOT_OWNER);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(MutexTest, AWaiterTakesItWhenTheOwnerReleases) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  DWORD got = 0;
  std::thread waiter([&] {
    // The release may come before or during this wait, and the result is the same either way. The
    // ten seconds only bound a failing run.
    got = WaitForSingleObject(mutex, 10000);
    // Without this the waiter would end as the owner and leave the mutex abandoned.
    ReleaseMutex(mutex);
  });
  EXPECT_TRUE(ReleaseMutex(mutex));
  waiter.join();
  EXPECT_EQ(got, WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST(MutexTest, NamesJoinWithinTheProcess) {
  vqwin::testing::TempRoot root;
  HANDLE first = CreateMutexA(nullptr, TRUE, "Velqor.Test.Mutex");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  DWORD error = 0, waited = 0;
  // The joining is done on a second thread, since the owner's own wait would succeed recursively
  // and prove nothing about who holds the mutex.
  std::thread([&] {
    HANDLE second = CreateMutexA(nullptr, TRUE, "Velqor.Test.Mutex");
    error = GetLastError();
    waited = WaitForSingleObject(second, 0);
    CloseHandle(second);
  }).join();
  EXPECT_EQ(error, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(waited, WAIT_TIMEOUT) << "joining leaves the owner alone";
  // The handle stays open across the next call, because a name is taken only while an object
  // bearing it lives.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Velqor.Test.Event");
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Velqor.Test.Event"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "the name is an event's";
  CloseHandle(event);
  EXPECT_TRUE(ReleaseMutex(first));
  CloseHandle(first);
}

// The same rules hold for the cross-process kind that names make.
TEST(MutexTest, ANamedMutexIsOwnedPerThreadAndAbandonedByItsEnd) {
  vqwin::testing::TempRoot root;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "Velqor.Test.Named");
  ASSERT_NE(mutex, nullptr);
  DWORD taken = 0, released = TRUE, error = 0;
  std::thread([&] {
    taken = WaitForSingleObject(mutex, 0);
    // Folds both waits into one value: 0xffff replaces the first result if the second wait fails,
    // so the single check after the join covers the two.
    taken = WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0 ? taken : 0xffff;  // recursive
  }).join();
  EXPECT_EQ(taken, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED) << "its owner thread ended with two levels";
  std::thread([&] {
    SetLastError(0xdeadbeef);
    released = ReleaseMutex(mutex);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, ERROR_NOT_OWNER);
  // One release frees it although the ended thread had two levels: those were dropped, and this
  // thread holds only its own. The second release below therefore fails.
  EXPECT_TRUE(ReleaseMutex(mutex));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(mutex);
}

TEST(MutexTest, NamesFollowTheNamespaceRules) {
  vqwin::testing::TempRoot root;
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, u"Velqor.Test.Semaphore");
  ASSERT_NE(semaphore, nullptr);
  // The two lengths sit on either side of the limit: MAX_PATH characters are accepted, one more is
  // refused.
  const std::string longest(MAX_PATH, 'm');
  const std::string too_long(MAX_PATH + 1, 'm');
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CreateMutexA(nullptr, TRUE, too_long.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CreateMutexA(nullptr, TRUE, "Velqor.Test.Semaphore"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "the name is a semaphore's";
  SetLastError(0xdeadbeef);
  HANDLE mutex = CreateMutexA(nullptr, TRUE, longest.c_str());
  ASSERT_NE(mutex, nullptr);
  // The marker set before the call must be replaced by 0, since a fresh create reports success
  // explicitly.
  EXPECT_EQ(GetLastError(), 0u);
  SetLastError(0xdeadbeef);
  // The clash is checked in this direction too, while the mutex of that name is still open.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 1, 1, std::u16string(MAX_PATH, u'm').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "and a semaphore cannot take a mutex's name";
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  CloseHandle(semaphore);
}

}  // namespace
