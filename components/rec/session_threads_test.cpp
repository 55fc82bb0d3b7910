// The package's one lock between sessions on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "components/rec/session.h"
#include "components/rec/testing/rec_environment.h"

namespace vlrec {
namespace {

TEST(SessionLockThreads, ASecondSessionGetsTheLockOnlyAfterTheFirstOnesLastUnlock) {
  TVlSession* first = vcl::New<TVlSession>(nullptr);
  first->SetSessionName("First");
  TVlSession* second = vcl::New<TVlSession>(nullptr);
  second->SetSessionName("Second");

  std::atomic<bool> trying{false};
  std::atomic<bool> got{false};
  std::atomic<bool> released{false};
  bool released_when_got = false;
  // Locked twice, so the first unlock below is an inner one and only the second gives the lock up.
  first->LockSession();
  first->LockSession();
  std::thread other([&] {
    trying = true;
    second->LockSession();
    // Read while the second session holds the lock, so it tells whether the first had reached its
    // last unlock. A plain bool will do, because the test reads it only after join.
    released_when_got = released.load();
    got = true;
    second->UnlockSession();
  });
  while (!trying) std::this_thread::yield();
  // By now the other thread is about to ask for the lock, or already waits for it.
  first->UnlockSession();
  EXPECT_FALSE(got) << "the lock went at the inner unlock";
  released = true;  // before the last unlock, so the other thread must see it
  first->UnlockSession();
  other.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(released_when_got);
  EXPECT_EQ(first->LockCount(), 0);
  EXPECT_EQ(second->LockCount(), 0);
  vcl::Free(second);
  vcl::Free(first);
}

}  // namespace
}  // namespace vlrec
