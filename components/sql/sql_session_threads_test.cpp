// The package's one session lock across threads: a session locked on one thread holds
// off another thread's lock of another session, and sessions started and stopped on
// their own threads meet only on that lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "components/sql/sql_database.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/mock_log.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/mock_script.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/vlodbc.h"

namespace vlsql {
namespace {

// The session has no owner, so each test must free it. It gets a name at once because a session
// without one refuses to start.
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
  // Gives the other thread time to reach the lock. A slow start of that thread cannot make the
  // check below fail, since the flag is set only once the lock is obtained.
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
    // The session is captured by value, because i goes on changing while the thread runs.
    threads[i] = std::thread([&, session = sessions[i]] {
      for (int k = 0; k < 200; ++k) {
        session->SetActive(true);
        // Failures are counted in an atomic and checked once, after both threads have been joined.
        if (session->IsHandleNull()) ++failures;
        session->SetActive(false);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (TVlSqlSession* session : sessions) vcl::Free(session);
}

TEST(SqlSessionThreads, ConnectsOfOneSessionAreSerialised) {
  using testing::MockOdbcEnvironment;
  const std::string script = MockOdbcEnvironment::NextFile("script");
  testing::MockLog log(MockOdbcEnvironment::NextFile("log"));
  testing::MockScript().Info(SQL_DBMS_VER, "7.94.253").Write(script);
  MockOdbcEnvironment::Files().add_data_source(
      "THREADS", {{"Driver", vqodbc::testing::kEngineDriver}, {"MockScript", script}, {"MockLog", log.Path()}});
  TVlSqlSession* session = Session("C1");
  // Started here, before the threads exist, so that they compete over connecting and not over
  // starting the session.
  session->Handle();
  TVlSqlDatabase* databases[2];
  for (int i = 0; i < 2; ++i) {
    databases[i] = vcl::New<TVlSqlDatabase>(session);
    // A login dialog would stop a worker thread to wait for a user.
    databases[i]->SetLoginPrompt(false);
    // Different names keep the two from sharing one connection, while the common alias sends both
    // to the same script and log.
    databases[i]->SetDatabaseName(i == 0 ? "D1" : "D2");
    databases[i]->SetAliasName(u"THREADS");
  }
  std::atomic<int> failures{0};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, database = databases[i]] {
      for (int k = 0; k < 100; ++k) {
        try {
          database->Open();
          database->Close();
        } catch (...) {
          // Caught inside the thread, since an exception leaving a thread function ends the whole
          // program.
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // From a connect to its version query, no other connection's call comes between.
  const std::vector<std::string> lines = log.Lines();
  // The handle of the connection that has connected but not yet asked for the version; empty
  // outside that stretch.
  std::string connecting;
  size_t connects = 0;
  for (const std::string& line : lines) {
    // Cuts out the first argument. In a line such as "SQLGetInfo(dbc1, 18)" the bracket is at 10
    // and the comma at 15, which leaves the 4 characters "dbc1". The closing bracket serves calls
    // with a single argument.
    const size_t open = line.find('('), comma = line.find_first_of(",)", open);
    const std::string handle = line.substr(open + 1, comma - open - 1);
    if (line.starts_with("SQLDriverConnect(")) {
      EXPECT_EQ(connecting, "") << line;
      connecting = handle;
      ++connects;
    } else if (!connecting.empty() && handle.starts_with("dbc")) {
      EXPECT_EQ(handle, connecting) << line;
      if (line.starts_with("SQLGetInfo(") && line.find(", 18)") != std::string::npos) connecting.clear();
    }
  }
  // Two databases with 100 opens each: every Open must reach the driver, with none answered from a
  // connection kept from before.
  EXPECT_EQ(connects, 200u);
  vcl::Free(session);
}

}  // namespace
}  // namespace vlsql
