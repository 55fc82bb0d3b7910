// Named semaphores across processes: children (testing/semaphore_child.cpp) started
// with CreateProcessW work on the semaphores of the test's own stand-in root.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/handle_table.h"
#include "platform/win32/path_map.h"
#include "platform/win32/process.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/scoped_handle.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/threads.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace {

// Long enough for a loaded, sanitized machine; the waits end as soon as they succeed.
constexpr DWORD kPatience = 30000;

using Handle = vqwin::testing::ScopedHandle;

class CrossProcessSemaphoreTest : public ::testing::Test {
 protected:
  // Starts semaphore_child with `arguments` and answers its handles. Every child is
  // killed and reaped when the fixture goes, whatever the test did.
  PROCESS_INFORMATION start_child(const std::string& arguments) {
    std::u16string application = vqwin::windows_path(SEMAPHORE_CHILD_PATH);
    vqwin::testing::ApiChild& child = children_.emplace_back();
    EXPECT_TRUE(child.start(application.c_str(), u"semaphore_child " + vqwin::to_utf16(arguments)))
        << "CreateProcessW failed, error " << GetLastError();
    return child.info;
  }

  // Starts a child that opens `name` (taking a unit with "take") and waits until it
  // reports, through the "vq-ready" semaphore, that it got there.
  PROCESS_INFORMATION start_child_and_wait(const std::string& mode, const std::string& name) {
    PROCESS_INFORMATION child = start_child(mode + " " + name + " vq-ready");
    EXPECT_EQ(WaitForSingleObject(ready_, kPatience), WAIT_OBJECT_0);
    return child;
  }

  static DWORD exit_code_of(const PROCESS_INFORMATION& child) {
    EXPECT_EQ(WaitForSingleObject(child.hProcess, kPatience), WAIT_OBJECT_0);
    DWORD code = 0xdead;
    EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &code));
    return code;
  }

  static DWORD still_running(const PROCESS_INFORMATION& child) {
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    return code == STILL_ACTIVE;
  }

  vqwin::testing::TempRoot root_;
  Handle ready_{CreateSemaphoreW(nullptr, 0, 10, u"vq-ready")};
  std::deque<vqwin::testing::ApiChild> children_;  // a deque: started children never move
};

TEST_F(CrossProcessSemaphoreTest, AChildsReleaseEndsTheParentsWait) {
  Handle semaphore = CreateSemaphoreW(nullptr, 0, 1, u"vq-signal");
  ASSERT_TRUE(semaphore);
  PROCESS_INFORMATION child = start_child("release vq-signal");
  ASSERT_TRUE(child.hProcess);
  EXPECT_EQ(WaitForSingleObject(semaphore, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(exit_code_of(child), 0u);

  // The child has closed its handle and ended; ours is the last: then the object goes.
  semaphore.close();
  SetLastError(0xdeadbeef);
  Handle again = CreateSemaphoreW(nullptr, 1, 1, u"vq-signal");
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
}

// A holder killed with SIGKILL gives its unit to the next waiter, while a third
// process keeps the semaphore open. The killed child is not reaped before the wait
// ends, so the stand-in must also see that a zombie is dead.
struct KillCase {
  const char* name;
  bool wait_before_kill;  // the waiter already sleeps when the holder dies
};

class KilledHolderTest : public CrossProcessSemaphoreTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledHolderTest, TheUnitGoesToTheNextWaiter) {
  Handle lock = CreateSemaphoreW(nullptr, 1, 1, u"vq-lock");
  ASSERT_TRUE(lock);
  PROCESS_INFORMATION keeper = start_child_and_wait("hold", "vq-lock");
  PROCESS_INFORMATION taker = start_child_and_wait("take", "vq-lock");
  ASSERT_TRUE(keeper.hProcess && taker.hProcess);
  ASSERT_EQ(WaitForSingleObject(lock, 0), WAIT_TIMEOUT);  // the taker holds the only unit

  std::atomic<DWORD> result{0xffff};
  std::thread waiter;
  if (GetParam().wait_before_kill) {
    waiter = std::thread([&] { result = WaitForSingleObject(lock, kPatience); });
    EXPECT_EQ(WaitForSingleObject(ready_, 100), WAIT_TIMEOUT);  // give it time to fall asleep
  }
  ASSERT_EQ(kill(static_cast<pid_t>(taker.dwProcessId), SIGKILL), 0);
  if (waiter.joinable()) {
    waiter.join();
  } else {
    result = WaitForSingleObject(lock, kPatience);
  }
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_TRUE(still_running(keeper));

  // The unit is ours now, and goes back as usual.
  EXPECT_EQ(WaitForSingleObject(lock, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseSemaphore(lock, 1, nullptr));
  EXPECT_EQ(WaitForSingleObject(lock, 0), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledHolderTest,
                         ::testing::Values(KillCase{"WaiterComesAfterTheKill", false},
                                           KillCase{"WaiterSleepsThroughTheKill", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrossProcessSemaphoreTest, TheObjectLivesAsLongAsAnyProcessKeepsItOpen) {
  Handle semaphore = CreateSemaphoreW(nullptr, 0, 1, u"vq-life");
  ASSERT_TRUE(semaphore);
  PROCESS_INFORMATION keeper = start_child_and_wait("hold", "vq-life");
  ASSERT_TRUE(keeper.hProcess);
  semaphore.close();

  SetLastError(0xdeadbeef);
  Handle joined = CreateSemaphoreW(nullptr, 1, 1, u"vq-life");
  ASSERT_TRUE(joined);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // the child keeps it
  EXPECT_EQ(WaitForSingleObject(joined, 0), WAIT_TIMEOUT);  // with its first count
  joined.close();

  // A killed process's references keep nothing alive.
  ASSERT_EQ(kill(static_cast<pid_t>(keeper.dwProcessId), SIGKILL), 0);
  EXPECT_EQ(WaitForSingleObject(keeper.hProcess, kPatience), WAIT_OBJECT_0);
  SetLastError(0xdeadbeef);
  Handle fresh = CreateSemaphoreW(nullptr, 1, 1, u"vq-life");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0);  // the new initial count
}

TEST_F(CrossProcessSemaphoreTest, AKilledProcessDoesNotKeepAnObjectAliveEvenUnreaped) {
  Handle semaphore = CreateSemaphoreW(nullptr, 0, 1, u"vq-zombie");
  PROCESS_INFORMATION keeper = start_child_and_wait("hold", "vq-zombie");
  ASSERT_TRUE(keeper.hProcess);
  semaphore.close();
  ASSERT_EQ(kill(static_cast<pid_t>(keeper.dwProcessId), SIGKILL), 0);
  // Not reaped yet: a zombie counts as dead once it is one.
  for (int i = 0; i < 300; ++i) {
    SetLastError(0xdeadbeef);
    Handle probe = OpenSemaphoreW(SYNCHRONIZE, FALSE, u"vq-zombie");
    if (!probe) break;
    Sleep(10);
  }
  SetLastError(0xdeadbeef);
  EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"vq-zombie"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(CrossProcessSemaphoreTest, AChildCannotOpenASemaphoreOfAnotherRoot) {
  Handle semaphore = CreateSemaphoreW(nullptr, 0, 1, u"vq-elsewhere");
  PROCESS_INFORMATION child;
  {
    vqwin::testing::TempRoot other_root;  // the child inherits this root
    child = start_child("release vq-elsewhere");
  }
  ASSERT_TRUE(child.hProcess);
  EXPECT_EQ(exit_code_of(child), 3u);  // its OpenSemaphoreW failed
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

}  // namespace
