// Named mutexes across processes: children (testing/semaphore_child.cpp) started with
// CreateProcessW create and own mutexes of the test's own stand-in root.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "platform/win32/mutexes.h"
#include "platform/win32/path_map.h"
#include "platform/win32/process.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/scoped_handle.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace {

// Long enough for a loaded, sanitized machine; the waits end as soon as they succeed.
constexpr DWORD kPatience = 30000;
// Put into the last error before a call, to tell a call that writes ERROR_SUCCESS from one that
// leaves the value alone.
constexpr DWORD kUntouched = 0xdeadbeef;

using Handle = vqwin::testing::ScopedHandle;

class CrossProcessMutexTest : public ::testing::Test {
 protected:
  vqwin::testing::ApiChild& start_child(const std::string& arguments) {
    std::u16string application = vqwin::windows_path(SEMAPHORE_CHILD_PATH);
    vqwin::testing::ApiChild& child = children_.emplace_back();
    EXPECT_TRUE(child.start(application.c_str(), u"semaphore_child " + vqwin::to_utf16(arguments)))
        << "CreateProcessW failed, error " << GetLastError();
    return child;
  }

  // A child that owns the mutex `name` and sleeps; answers once it owns it.
  vqwin::testing::ApiChild& start_owner(const std::string& name) {
    vqwin::testing::ApiChild& child = start_child("mutex-own " + name + " vq-ready");
    // Uses up the one report the child makes, so ready_ is back at 0 and the next start_owner
    // waits for its own child.
    EXPECT_EQ(WaitForSingleObject(ready_, kPatience), WAIT_OBJECT_0);
    return child;
  }

  // The owner dies without releasing anything. The wait on its process handle makes sure it is
  // gone before the caller looks at the mutex.
  static void kill_and_reap(vqwin::testing::ApiChild& child) {
    ASSERT_EQ(kill(static_cast<pid_t>(child.info.dwProcessId), SIGKILL), 0);
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, kPatience), WAIT_OBJECT_0);
  }

  // Whether another thread of this process can take the mutex now (and gives it back).
  static bool free_for_another_thread(HANDLE mutex) {
    DWORD result = 0;
    // A mutex lets its owning thread in again, so a wait on the test's own thread would succeed
    // even while it owns the mutex. Only a different thread can tell whether it is free.
    std::thread([&] {
      result = WaitForSingleObject(mutex, 0);
      // Released on the thread that took it, before that thread ends: only the owner may release,
      // and an owner that ends without doing so leaves the mutex abandoned.
      if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
    }).join();
    return result != WAIT_TIMEOUT;
  }

  // Declared first, so that ready_ is created inside this root and the root outlives the children
  // and the handle.
  vqwin::testing::TempRoot root_;
  Handle ready_{CreateSemaphoreW(nullptr, 0, 10, u"vq-ready")};
  std::deque<vqwin::testing::ApiChild> children_;  // a deque: started children never move
};

TEST_F(CrossProcessMutexTest, ASecondProcessJoinsWithoutOwning) {
  SetLastError(kUntouched);
  Handle mutex = CreateMutexA(nullptr, TRUE, "{802C25F0-E7AE-466c-9624-651AAE9E560C}");
  ASSERT_TRUE(mutex);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Exit code 1 stands for joining an existing mutex without owning it; a child that makes its own
  // ends with 0, as in TwoRootsNeverSeeEachOthersMutex.
  EXPECT_EQ(start_child("mutex-create {802C25F0-E7AE-466c-9624-651AAE9E560C}").finish(kPatience), 1u)
      << "the child's create answers 183 and its release ERROR_NOT_OWNER";
  EXPECT_FALSE(free_for_another_thread(mutex)) << "still ours";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(free_for_another_thread(mutex));
}

struct KillCase {
  const char* name;
  bool wait_before_kill;  // the waiter already sleeps when the owner dies
};

class KilledOwnerTest : public CrossProcessMutexTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledOwnerTest, TheNextWaiterGetsItAbandoned) {
  Handle mutex = CreateMutexA(nullptr, FALSE, "vq-owned");
  ASSERT_TRUE(mutex);
  vqwin::testing::ApiChild& owner = start_owner("vq-owned");
  // The child owns the mutex before it is killed, so the abandoned state below can come only from
  // its death.
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);

  // Starts with a value that is none of the wait results compared here, so a waiter that never
  // stored an answer would show.
  std::atomic<DWORD> result{0xffff};
  std::thread waiter;
  if (GetParam().wait_before_kill) {
    waiter = std::thread([&] {
      result = WaitForSingleObject(mutex, kPatience);
      // The waiter now owns the mutex and must release it on its own thread, or its end would
      // abandon the mutex a second time and spoil the last check.
      if (result == WAIT_ABANDONED) ReleaseMutex(mutex);
    });
    // Nobody releases ready_ any more, so this is a plain pause of 100 ms.
    EXPECT_EQ(WaitForSingleObject(ready_, 100), WAIT_TIMEOUT);  // give it time to fall asleep
  }
  kill_and_reap(owner);
  if (waiter.joinable()) {
    waiter.join();
  } else {
    result = WaitForSingleObject(mutex, kPatience);
    if (result == WAIT_ABANDONED) {
      EXPECT_TRUE(ReleaseMutex(mutex)) << "the abandoned mutex is the waiter's";
    }
  }
  EXPECT_EQ(result, WAIT_ABANDONED);
  // The abandoned state is reported to the first new owner only; after its release the mutex
  // behaves as usual.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandoned only once";
  EXPECT_TRUE(ReleaseMutex(mutex));
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledOwnerTest,
                         ::testing::Values(KillCase{"WaiterComesAfterTheKill", false},
                                           KillCase{"WaiterSleepsThroughTheKill", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrossProcessMutexTest, OnceEveryHolderIsGoneANewCreateMakesAFreshOwnedMutex) {
  vqwin::testing::ApiChild& owner = start_owner("vq-single");
  {
    SetLastError(kUntouched);
    // TRUE asks for ownership, but that counts only for the creator; joining an existing mutex
    // leaves its owner as it is. The scope closes this handle, so that the child becomes the last
    // holder.
    Handle joined = CreateMutexA(nullptr, TRUE, "vq-single");
    ASSERT_TRUE(joined);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(joined, 0), WAIT_TIMEOUT) << "the child owns it";
  }
  kill_and_reap(owner);  // the last holder, killed owning it

  SetLastError(kUntouched);
  Handle fresh = CreateMutexA(nullptr, TRUE, "vq-single");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "a new object, not the abandoned one";
  EXPECT_FALSE(free_for_another_thread(fresh)) << "owned by the creator";
  // A successful release must not touch the last error; the failing one after it must set it.
  SetLastError(kUntouched);
  EXPECT_TRUE(ReleaseMutex(fresh));
  EXPECT_EQ(GetLastError(), kUntouched);
  SetLastError(kUntouched);
  // Ownership from creation counts once, so the single release above already freed the mutex.
  EXPECT_FALSE(ReleaseMutex(fresh));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST_F(CrossProcessMutexTest, TwoRootsNeverSeeEachOthersMutex) {
  Handle mutex = CreateMutexA(nullptr, TRUE, "vq-rooted");
  ASSERT_TRUE(mutex);
  vqwin::testing::ApiChild* child = nullptr;
  {
    vqwin::testing::TempRoot other_root;  // the child inherits this root
    child = &start_child("mutex-create vq-rooted");
    // The child has to finish inside this scope, while the root it works in still exists.
    EXPECT_EQ(child->finish(kPatience), 0u) << "made a mutex of its own and owned it";
  }
  EXPECT_TRUE(ReleaseMutex(mutex));
}

}  // namespace
