// The package's one session lock across threads: a session locked on one thread holds
// off another thread's lock of another session, and sessions started and stopped on
// their own threads meet only on that lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "components/sql/sql_session.h"
#include "components/sql/testing/package_environment.h"

namespace vlsql {
namespace {

TVlSqlSession* Session(const char* name) {
  auto* session = vcl::New<TVlSqlSession>(nullptr);
  session->SetSessionName(name);
  return session;
}

TEST(SqlSessionThreads, ALockedSessionHoldsOffAnotherThreadsLock) {
  TVlSqlSession* first = Session("T1");
  TVlSqlSession* second = Session("T2");
  first->LockSession();
  std::atomic<bool> locked{false};
  std::thread other([&] {
    second->LockSession();
    locked = true;
    second->UnlockSession();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(locked.load());
  first->UnlockSession();
  other.join();
  EXPECT_TRUE(locked.load());
  vcl::Free(second);
  vcl::Free(first);
}

TEST(SqlSessionThreads, SessionsStartAndStopOnTheirOwnThreads) {
  TVlSqlSession* sessions[2] = {Session("R1"), Session("R2")};
  std::thread threads[2];
  std::atomic<int> failures{0};
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, session = sessions[i]] {
      for (int k = 0; k < 200; ++k) {
        session->SetActive(true);
        if (session->IsHandleNull()) ++failures;
        session->SetActive(false);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (TVlSqlSession* session : sessions) vcl::Free(session);
}

}  // namespace
}  // namespace vlsql
