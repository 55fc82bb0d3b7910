// The SQL database on the private PostgreSQL server through psqlODBC, behind a data
// source that the session's AddAlias made.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/sql/sql_database.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/vlodbc.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/odbc/testing/pg_test_server.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/win32/string_resources.h"
#include "platform/win32/testing/temp_root.h"

namespace vlsql {
namespace {

std::u16string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const vcl::Exception& error) {
    return error.Message();
  }
  return u"<nothing raised>";
}

// Runs `sql` on the connection; answers the first column of the first row ("" for none).
std::string RunSql(void* dbc, const char* sql) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::string answer = "<failed>";
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return answer;
  if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS))) {
    answer.clear();
    char text[256] = {};
    SQLLEN indicator = 0;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    if (columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt)) &&
        SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &indicator))) {
      answer = text;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return answer;
}

class SqlDatabasePgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vqwin::register_program_strings("");
    form_ = vcl::New<vcl::TForm>(vcl::Application());
    form_->SetName(u"Form1");
    session_ = vcl::New<TVlSqlSession>(form_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
    session_->SetConfigMode({vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession});
    vcl::Scoped<vcl::TStringList> params = vcl::NewScoped<vcl::TStringList>();
    params->Add(u"DB=" + vcl::FromAnsi(db_.name()));
    session_->AddAlias("VQPG", params.get());
  }
  void TearDown() override {
    vcl::Free(form_);
    vqwin::register_program_strings("");
  }
  TVlSqlDatabase* Database(const char16_t* name, const char* database_name) {
    auto* database = vcl::New<TVlSqlDatabase>(form_);
    database->SetName(name);
    database->SetSessionName("S1");
    database->SetDatabaseName(database_name);
    database->SetAliasName(u"VQPG");
    database->SetLoginPrompt(false);
    return database;
  }

  vqwin::testing::TempRoot root_;
  vqodbc::testing::OdbcTestFiles files_;
  vqodbc::testing::PgTestDatabase db_;
  vcl::TForm* form_ = nullptr;
  TVlSqlSession* session_ = nullptr;
};

TEST_F(SqlDatabasePgTest, AliasMadeByTheSessionConnects) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  database->Open();
  EXPECT_EQ(RunSql(database->Handle(), "SELECT current_database()"), db_.name());
  EXPECT_EQ(database->EngineVersion().substr(0, 3), u"15.");
  database->Close();
  EXPECT_EQ(database->Handle(), nullptr);
}

TEST_F(SqlDatabasePgTest, WrongPasswordMakesOneAttempt) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  database->Params()->Add(u"USER NAME=alice");
  database->Params()->Add(u"PASSWORD=wrong");
  database->SetLoginPrompt(true);
  database->SetLoginPromptOnlyIfNecessary(true);
  int logins = 0;
  database->OnLogin = [&](vl::TVlAbsDatabase*, vcl::TStrings*) { ++logins; };
  try {
    database->Open();
    FAIL() << "nothing raised";
  } catch (const EVlSqlEngineError& error) {
    ASSERT_GT(error.ErrorCount(), 0);
    EXPECT_EQ(static_cast<TVlSqlError*>(error.Errors(0))->SqlState(), "08001");
    EXPECT_EQ(error.Message().find(u"wrong"), std::u16string::npos);
  }
  EXPECT_EQ(logins, 0);
  EXPECT_EQ(database->Handle(), nullptr);
  database->Params()->SetValues(u"PASSWORD", u"secret");
  database->SetLoginPrompt(false);
  EXPECT_NO_THROW(database->Open());
}

TEST_F(SqlDatabasePgTest, TransactionsAreSeenByAnotherConnectionOnlyWhenCommitted) {
  TVlSqlDatabase* writer = Database(u"Database1", "DB1");
  TVlSqlDatabase* reader = Database(u"Database2", "DB2");
  writer->Open();
  reader->Open();
  ASSERT_NE(writer->Handle(), reader->Handle());
  ASSERT_EQ(RunSql(writer->Handle(), "CREATE TABLE tx_probe (x integer)"), "");
  EXPECT_EQ(MessageOf([&] { writer->Commit(); }),
            u"Currently not in transaction. Component is Database1, owned by Form1");
  writer->StartTransaction();
  EXPECT_EQ(MessageOf([&] { writer->StartTransaction(); }),
            u"Nested transactions not supported. Component is Database1, owned by Form1");
  ASSERT_EQ(RunSql(writer->Handle(), "INSERT INTO tx_probe VALUES (1)"), "");
  writer->Rollback();
  EXPECT_EQ(RunSql(reader->Handle(), "SELECT count(*) FROM tx_probe"), "0");
  writer->StartTransaction();
  ASSERT_EQ(RunSql(writer->Handle(), "INSERT INTO tx_probe VALUES (2)"), "");
  writer->Commit();
  EXPECT_FALSE(writer->InTransaction());
  EXPECT_EQ(RunSql(reader->Handle(), "SELECT count(*) FROM tx_probe"), "1");
  SQLULEN autocommit = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(writer->Handle(), SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)));
  EXPECT_EQ(autocommit, static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
}

}  // namespace
}  // namespace vlsql
