/*
 * Follows a session from the first read of its handle to its stop, and checks how databases bind
 * to it, how a shared connection is closed and how the session lock nests. The base fixture builds
 * a chain of owners, form to session to databases, so that freeing the form takes the rest with
 * it. The derived fixture puts one mock ODBC connection under two databases: a script file holds
 * the driver's answers and a log file records its calls. Its handles are planted directly instead
 * of through an open, so its teardown has to take them away again.
 */
#include "components/sql/sql_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "components/core/db_errors.h"
#include "components/sql/sql_database.h"
#include "components/sql/sql_errors.h"
#include "components/sql/testing/mock_log.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/mock_script.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/testing/sql_database_access.h"
#include "platform/vcl/classes/collection.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/win32/string_resources.h"

namespace vlsql {
namespace {

using testing::MockLog;
using testing::MockOdbcEnvironment;
using testing::MockScript;

// The component name matters as well as the owner: the error texts compared below quote both, as
// in "Component is Session1, owned by Form1".
template <class T>
T* Named(vcl::TComponent* owner, const char16_t* name) {
  T* component = vcl::New<T>(owner);
  component->SetName(name);
  return component;
}

// Form1 with the session Session1 ("S1").
class SqlSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vqwin::register_program_strings("");
    form_ = Named<vcl::TForm>(vcl::Application(), u"Form1");
    session_ = Named<TVlSqlSession>(form_, u"Session1");
    session_->SetSessionName("S1");
  }
  void TearDown() override {
    // The session and the databases made by the tests go with the form, so a test frees a
    // component itself only when it wants that earlier.
    vcl::Free(form_);
    vqwin::register_program_strings("");
  }

  // Databases of one name share their connection.
  TVlSqlDatabase* Database(const char* name, bool shared = false) {
    // Owned by the session, which is also how the database finds the session it belongs to.
    auto* database = vcl::New<TVlSqlDatabase>(session_);
    database->SetHandleShared(shared);
    database->SetDatabaseName(name);
    return database;
  }

  vcl::TForm* form_ = nullptr;
  TVlSqlSession* session_ = nullptr;
};

TEST_F(SqlSessionTest, ReadingTheHandleStartsTheSession) {
  int startups = 0;
  session_->OnStartup = [&](vcl::TObject*) { ++startups; };
  // Asked through IsHandleNull, because calling Handle would itself start the session.
  ASSERT_TRUE(session_->IsHandleNull());
  void* handle = session_->Handle();
  EXPECT_NE(handle, nullptr);
  // A second read returns the same handle and does not start the session again, so the startup
  // count stays at 1.
  EXPECT_EQ(session_->Handle(), handle);
  EXPECT_EQ(startups, 1);
  EXPECT_EQ(session_->ConfigMode(), (vl::TConfigMode{vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession}));
  EXPECT_TRUE(session_->Active());
}

TEST_F(SqlSessionTest, AnEmptySessionNameIsRefused) {
  // Setting the empty name raises nothing; the name is checked when the handle is read.
  session_->SetSessionName("");
  try {
    session_->Handle();
    FAIL() << "nothing raised";
  } catch (const vl::EVlDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Session name missing. Component is Session1, owned by Form1");
  }
  EXPECT_TRUE(session_->IsHandleNull());
}

TEST_F(SqlSessionTest, TheSessionsParametersAndClasses) {
  auto list = vcl::NewScoped<vcl::TStringList>();
  // An entry put in beforehand shows that the parameters are appended to the caller's list and do
  // not replace it.
  list->Add(u"A=B");
  session_->GetSessionParams(list.get());
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Strings(0), u"A=B");
  EXPECT_EQ(list->Strings(1), u"ArrayFetchOn=True");

  vl::TVlAbsDatabase* made = session_->CreateDatabase(session_);
  ASSERT_NE(dynamic_cast<TVlSqlDatabase*>(made), nullptr);
  EXPECT_EQ(made->Owner(), session_);
  EXPECT_EQ(made->Session(), session_);
  EXPECT_FALSE(session_->IsValidDataSet(made));
  EXPECT_TRUE(session_->IsValidDatabase(made));
  EXPECT_FALSE(session_->IsValidDatabase(form_));
  EXPECT_EQ(session_->GetSessions(), VlSqlSessions);
  EXPECT_EQ(session_->GetDefaultSession(), VlSqlSession);
  vcl::Free(made);
}

TEST_F(SqlSessionTest, TheDatabasesBindingAndFlags) {
  TVlSqlDatabase* database = Database("DB");
  EXPECT_EQ(database->GetOwnerSession(session_), session_);
  // An owner that is not a session leads to the default session.
  EXPECT_EQ(database->GetOwnerSession(form_), VlSqlSession);
  EXPECT_EQ(database->GetSessions(), VlSqlSessions);
  EXPECT_EQ(database->GetDefaultSession(), VlSqlSession);
  EXPECT_TRUE(database->IsHandleNull());
  EXPECT_FALSE(database->IsSQLBased());
  database->SetDatabaseFlags();
  EXPECT_TRUE(database->IsSQLBased());
  EXPECT_THROW(database->Tables(), vl::EVlDatabaseError) << "the catalogues need an open database";
  EXPECT_THROW(database->StoredProcs(), vl::EVlDatabaseError);
  EXPECT_EQ(database->ODBCPacketSize(), 0);
  try {
    // The database has a database name but no component name, so the message can only say that it
    // cannot name the component; the -1 in it is SQL_ERROR.
    database->Check(SQL_ERROR);
    FAIL() << "nothing raised";
  } catch (const EVlSqlEngineError& error) {
    EXPECT_EQ(error.Message(), u"ODBC error -1. Cannot name the component");
  }
}

TEST_F(SqlSessionTest, StoppingFreesTemporaryDatabasesAndClosesTheOthers) {
  TVlSqlDatabase* d1 = Database("D1");
  d1->SetTemporary(true);
  TVlSqlDatabase* d2 = Database("D2");
  // The session has to be running, or the stop below would have nothing to do.
  session_->Handle();
  ASSERT_EQ(session_->DatabaseCount(), 2);
  session_->SetActive(false);
  // D1 is gone (it left the list as it was freed); D2 stays, closed.
  ASSERT_EQ(session_->DatabaseCount(), 1);
  EXPECT_EQ(session_->Databases(0), d2);
  EXPECT_TRUE(session_->IsHandleNull());
  session_->SetActive(false);  // nothing more
  EXPECT_EQ(session_->DatabaseCount(), 1);
}

// Two databases named DB on the mock, the second sharing the first's connection.
class SqlSessionHandlesTest : public SqlSessionTest {
 protected:
  void SetUp() override {
    SqlSessionTest::SetUp();
    first_ = Database("DB", true);
    second_ = Database("DB", true);
  }
  void TearDown() override {
    for (TVlSqlDatabase* database : {first_, second_}) {
      if (database == nullptr) continue;
      // Both databases usually hold the same connection, so the handle released for the first is
      // remembered in freed_ and skipped for the second; without that it would be disconnected and
      // freed twice.
      if (database->Handle() != nullptr && database->Handle() != freed_) {
        SQLDisconnect(database->Handle());
        SQLFreeHandle(SQL_HANDLE_DBC, database->Handle());
        freed_ = database->Handle();
      }
      // Cleared before the base teardown frees the databases, so neither still points at a
      // released connection. It comes after freed_ is set, which needs the old value.
      SqlDatabaseAccess::SetHandle(database, nullptr);
    }
    SqlSessionTest::TearDown();
  }
  void Connect(const MockScript& script) {
    // The script must be on disk before the connect, since the connection string names its file.
    script.Write(script_file_);
    void* handle = SqlDatabaseAccess::Connect(session_, MockOdbcEnvironment::ConnectionString(script_file_, log_.Path()));
    ASSERT_NE(handle, nullptr);
    SqlDatabaseAccess::SetHandle(first_, handle);
    SqlDatabaseAccess::SetHandle(second_, handle);
    // Drops the calls made by the connect, so the counts in a test cover only what the test itself
    // does.
    log_.Clear();
  }

  std::string script_file_ = MockOdbcEnvironment::NextFile("script");
  MockLog log_{MockOdbcEnvironment::NextFile("log")};
  TVlSqlDatabase* first_ = nullptr;
  TVlSqlDatabase* second_ = nullptr;
  void* freed_ = nullptr;
};

TEST_F(SqlSessionHandlesTest, ASharedConnectionClosesWithTheLastDatabase) {
  Connect(MockScript());
  // The second database still holds this handle, so the connection has to stay up.
  session_->CloseDatabaseHandle(first_);
  EXPECT_EQ(log_.Count("SQLDisconnect"), 0u);
  SqlDatabaseAccess::SetHandle(first_, nullptr);  // as its disconnect does
  session_->CloseDatabaseHandle(second_);
  EXPECT_EQ(log_.Count("SQLDisconnect"), 1u);
  EXPECT_EQ(log_.Count("SQLFreeHandle", "SQL_HANDLE_DBC"), 1u);
  EXPECT_EQ(second_->Handle(), nullptr);
}

TEST_F(SqlSessionHandlesTest, AFailingDisconnectRaisesAndKeepsTheHandle) {
  MockScript script;
  script.Answer("SQLDisconnect", 1, SQL_ERROR, {{"HY000", 5, "Cannot disconnect now"}});
  Connect(script);
  // Leaves the second database as the connection's last user; otherwise the close would not reach
  // SQLDisconnect.
  SqlDatabaseAccess::SetHandle(first_, nullptr);
  second_->SetName(u"Database2");
  void* handle = second_->Handle();
  try {
    session_->CloseDatabaseHandle(second_);
    FAIL() << "nothing raised";
  } catch (const EVlSqlEngineError& error) {
    EXPECT_EQ(error.Message(), u"Cannot disconnect now. Component is Database2, owned by Session1");
    ASSERT_EQ(error.ErrorCount(), 1);
    EXPECT_EQ(dynamic_cast<TVlSqlError*>(error.Errors(0))->SqlState(), "HY000");
  }
  // The handle survives the failure and is not freed, which is what allows the close to be tried
  // again below.
  EXPECT_EQ(second_->Handle(), handle);
  EXPECT_EQ(log_.Count("SQLFreeHandle", "SQL_HANDLE_DBC"), 0u);
  session_->CloseDatabaseHandle(second_);  // the second disconnect succeeds
  EXPECT_EQ(second_->Handle(), nullptr);
  EXPECT_EQ(log_.Count("SQLFreeHandle", "SQL_HANDLE_DBC"), 1u);
}

TEST_F(SqlSessionHandlesTest, OnlyASharedHandleIsFound) {
  Connect(MockScript());
  // With the second database emptied, only the first can supply a match.
  SqlDatabaseAccess::SetHandle(second_, nullptr);
  first_->SetHandleShared(false);
  // Name and handle fit here, yet nothing is found until sharing is switched on. The lower-case
  // "db" also shows that the search ignores the case of "DB".
  EXPECT_EQ(session_->FindDatabaseHandle("db"), nullptr);
  first_->SetHandleShared(true);
  EXPECT_EQ(session_->FindDatabaseHandle("db"), first_->Handle());
  EXPECT_EQ(session_->FindDatabaseHandle("other"), nullptr);
}

TEST_F(SqlSessionTest, NestedLocksOnOneThreadLeaveTheLockFree) {
  session_->LockSession();
  session_->LockSession();
  // The lock is recursive on its thread and counts its holders, so two locks need two unlocks.
  EXPECT_EQ(session_->LockCount(), 2);
  session_->UnlockSession();
  session_->UnlockSession();
  EXPECT_EQ(session_->LockCount(), 0);
  auto other = std::async(std::launch::async, [] {
    // Goes through a different session on purpose: the package has one lock for its sessions, so a
    // lock left behind by session_ would block this thread.
    VlSqlSession->LockSession();
    VlSqlSession->UnlockSession();
  });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace vlsql
