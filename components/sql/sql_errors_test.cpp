/*
 * Checks the exact message, the entries and the codes of the SQL and installer errors. Some tests
 * feed the errors from a reader that answers out of a list; others provoke real failures through
 * the driver manager, the mock driver and the ODBC installer. The fixture supplies Form1 and
 * Query1, whose names appear in the expected context. An expected message is built in a fixed
 * order: the record texts or a fallback, then the session's sentence where the component is a
 * session, then the component's sentence.
 */
#include "components/sql/sql_errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "components/sql/sql_database.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/mock_log.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/mock_script.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/testing/sql_database_access.h"
#include "components/sql/testing/test_components.h"
#include "components/sql/vlodbc.h"
#include "platform/odbc/installer.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/win32/string_resources.h"

namespace vlsql {
namespace {

using testing::MockOdbcEnvironment;
using testing::MockScript;
using testing::TTestSqlQuery;

// The owner frees the component, so tests need not free what they hang on form_. The name matters
// because the error messages quote it.
template <class T>
T* Named(vcl::TComponent* owner, const char16_t* name) {
  T* component = vcl::New<T>(owner);
  component->SetName(name);
  return component;
}

// Answers the records given, then `last`.
DiagRecordReader Records(std::vector<testing::MockDiag> records, int16_t last = SQL_NO_DATA) {
  // The list is captured by copy, because the reader is used after Records has returned.
  return [records, last](int16_t number, DiagRecord& record) -> int16_t {
    // Numbers start at 1: with two records, numbers 1 and 2 are answered and number 3 gives
    // `last`. With an empty list the first call already gives `last`.
    if (size_t(number) > records.size()) return last;
    const testing::MockDiag& d = records[size_t(number) - 1];
    // strncpy ends the copy with NUL only if the text is shorter than the buffer. A five-character
    // state such as 42000 just fits into the six bytes.
    std::strncpy(record.state, d.state.c_str(), sizeof record.state);
    record.native_error = d.native;
    std::strncpy(record.message, d.text.c_str(), sizeof record.message);
    return SQL_SUCCESS;
  };
}

// Points at no real object, so it may be used only together with a reader of the test's own. It is
// not null, because a null handle means that no records are read.
void* const kSomeHandle = reinterpret_cast<void*>(0x10);

// Form1, owned by the application, with the query component Query1.
class SqlErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vqwin::register_program_strings("");
    form_ = Named<vcl::TForm>(vcl::Application(), u"Form1");
    query_ = Named<TTestSqlQuery>(form_, u"Query1");
  }
  void TearDown() override {
    // Frees Query1 and whatever else a test has made with the form as its owner.
    vcl::Free(form_);
    vqwin::register_program_strings("");
  }

  vcl::TForm* form_ = nullptr;
  TTestSqlQuery* query_ = nullptr;
};

// Without a handle there is nothing to read, so the message falls back to the return code and the
// error has no entries.
TEST_F(SqlErrorsTest, ANullHandleGivesTheCodeAndTheContext) {
  EVlSqlEngineError error(query_, nullptr, SQL_HANDLE_STMT, -1);
  EXPECT_EQ(error.Message(), u"ODBC error -1. Component is Query1, owned by Form1");
  EXPECT_EQ(error.ErrorCount(), 0);
  EXPECT_EQ(error.ErrorCode(), -1);
}

// Entries are counted before equal texts are merged: two records "Syntax error." with a line break
// give one text in the message but two entries. The text loses its closing full stop and break
// because the context brings its own ". ". A record of only blanks, a full stop and a break trims
// to nothing, so the message falls back to the return code while its entry remains. A failing last
// answer adds a line to the message but no entry.
TEST_F(SqlErrorsTest, RecordsJoinOnceEachAndLoseTheirEnd) {
  const struct {
    std::vector<testing::MockDiag> records;
    int16_t last;
    std::u16string expected;
    int32_t entries;
  } cases[] = {
      {{{"42000", 7, "Syntax error.\r\n"}, {"42000", 7, "Syntax error.\r\n"}},
       SQL_NO_DATA,
       u"Syntax error. Component is Query1, owned by Form1",
       2},
      {{{"HY000", 1, "A"}, {"HY000", 2, "B"}}, SQL_NO_DATA, u"A\r\nB. Component is Query1, owned by Form1", 2},
      {{{"HY000", 1, "A"}},
       SQL_ERROR,
       u"A\r\nUnknown error while trying to get extended error info from SQLGetDiagRec: -1. Component is Query1, "
       u"owned by Form1",
       1},
      {{}, SQL_NO_DATA, u"ODBC error -1. Component is Query1, owned by Form1", 0},
      {{{"01000", 0, " . \r\n"}}, SQL_NO_DATA, u"ODBC error -1. Component is Query1, owned by Form1", 1},
  };
  for (const auto& c : cases) {
    EVlSqlEngineError error(query_, kSomeHandle, SQL_HANDLE_STMT, -1, Records(c.records, c.last));
    EXPECT_EQ(error.Message(), c.expected);
    EXPECT_EQ(error.ErrorCount(), c.entries);
  }
}

// Handle type 3 is SQL_HANDLE_STMT, and the handle 0x10 is printed as sixteen hexadecimal digits
// after a dollar sign.
TEST_F(SqlErrorsTest, AnInvalidHandleAnswerNamesTheHandle) {
  EVlSqlEngineError error(query_, kSomeHandle, SQL_HANDLE_STMT, -1, Records({}, SQL_INVALID_HANDLE));
  EXPECT_EQ(error.Message(),
            u"The handle indicated by handle type 3 and handle $0000000000000010 is not a valid handle. Component is "
            u"Query1, owned by Form1");
}

// The driver manager reads what a handle points at, so the bogus one is zeroed memory.
TEST_F(SqlErrorsTest, ABogusHandleThroughTheDriverManager) {
  alignas(16) static unsigned char bogus[4096] = {};
  EVlSqlEngineError error(query_, bogus, SQL_HANDLE_STMT, -1);
  char digits[24];
  // The address is known only at run time, so the expected digits are made here, in upper case and
  // padded with zeros to sixteen as in the message.
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bogus)));
  EXPECT_EQ(error.Message(), u"The handle indicated by handle type 3 and handle $" + vcl::FromAnsi(digits) +
                                 u" is not a valid handle. Component is Query1, owned by Form1");
}

// Repeats the case of two equal records with a real statement handle, so the plain constructor and
// the driver manager take part.
TEST_F(SqlErrorsTest, TheMockDriversRecordsOfAStatement) {
  const std::string script_file = MockOdbcEnvironment::NextFile("script");
  MockScript script;
  script.Answer("SQLExecDirect", 1, SQL_ERROR, {{"42000", 7, "Syntax error.\r\n"}, {"42000", 7, "Syntax error.\r\n"}});
  script.Write(script_file);
  void* dbc = SqlDatabaseAccess::Connect(
      VlSqlSession, MockOdbcEnvironment::ConnectionString(script_file, MockOdbcEnvironment::NextFile("log")));
  ASSERT_NE(dbc, nullptr);
  SQLHANDLE stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  SQLCHAR sql[] = "SELEKT";
  ASSERT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_ERROR);
  EVlSqlEngineError error(query_, stmt, SQL_HANDLE_STMT, SQL_ERROR);
  EXPECT_EQ(error.Message(), u"Syntax error. Component is Query1, owned by Form1");
  ASSERT_EQ(error.ErrorCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    // Errors gives entries of the base type; the cast proves that they are TVlSqlError, the type
    // that holds the SQLSTATE.
    auto* entry = dynamic_cast<TVlSqlError*>(error.Errors(i));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->SqlState(), "42000");
    EXPECT_EQ(entry->NativeError(), 7);
  }
  // ODBC wants this order: the statement goes first, and the connection must be disconnected
  // before its handle can be freed. The error was built earlier, while the statement still held
  // its records.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

// A session is described by its session name and then by its component name. The default session
// has no component name that could be given, hence the closing sentence.
TEST_F(SqlErrorsTest, SessionsNameThemselves) {
  EXPECT_EQ(EVlSqlEngineError(VlSqlSession, nullptr, SQL_HANDLE_ENV, -1).Message(),
            u"ODBC error -1. Session name is VlSqlDefault. Cannot name the component");
  auto* session = Named<TVlSqlSession>(form_, u"Session1");
  session->SetSessionName("S1");
  EXPECT_EQ(EVlSqlEngineError(session, nullptr, SQL_HANDLE_ENV, -1).Message(),
            u"ODBC error -1. Session name is S1. Component is Session1, owned by Form1");
}

TEST_F(SqlErrorsTest, ATemporaryDatabaseIsDescribedByItsQuery) {
  auto* database = vcl::New<TVlSqlDatabase>(VlSqlSession);
  database->SetTemporary(true);
  auto* other = Named<TTestSqlQuery>(form_, u"Query2");  // searched first, uses another database
  // Query2 is searched first but does not use this database, so the search must go on to Query1.
  // Once both use it, Query2 is the one named.
  query_->Database = database;
  EXPECT_EQ(moreErrInfo(-1, database), u". Component is Query1, owned by Form1");
  other->Database = database;
  EXPECT_EQ(moreErrInfo(-1, database), u". Component is Query2, owned by Form1");
  // With no query left on the database there is nothing to name it by. Clearing both references
  // also means that no query still points at the database when it is freed below.
  other->Database = nullptr;
  query_->Database = nullptr;
  EXPECT_EQ(EVlSqlEngineError(database, nullptr, SQL_HANDLE_DBC, -1).Message(),
            u"ODBC error -1. Cannot name the component");
  // A database with a name of its own is described by that name, even though it is temporary.
  database->SetName(u"DBTEMP");
  EXPECT_EQ(moreErrInfo(-1, database), u". Component is DBTEMP");
  vcl::Free(database);
}

TEST_F(SqlErrorsTest, TheInstallersRecordKeepsItsInnerLineBreak) {
  (void)MockOdbcEnvironment::Root();  // unixODBC's files are the test's
  // Adding a data source for a driver that does not exist fails and leaves one installer record.
  // The attribute list has to end with two NULs: the written one and the literal's own.
  ASSERT_FALSE(vqodbc::ConfigDataSource(nullptr, ODBC_ADD_DSN, "Nope", "DSN=X\0"));
  EVlSqlInstallerEngineError error(VlSqlSession);
  EXPECT_EQ(error.ErrorType(), vl::dbmeLocalSql);
  ASSERT_EQ(error.ErrorCount(), 1);
  EXPECT_EQ(error.Errors(0)->NativeError(), 7);
  EXPECT_EQ(error.Errors(0)->Message(), "Invalid driver or translator name");
  // The entry's text has no line break, but the joined message keeps it before the full stop that
  // starts the context.
  EXPECT_EQ(error.Message(), u"Invalid driver or translator name\r\n. Session name is VlSqlDefault. Cannot name the component");
}

// A null component adds no context. The texts "  A " with a break and "A" are equal once trimmed,
// so A appears once, followed by the line for the failing answer -1.
TEST_F(SqlErrorsTest, InstallerReadersOtherAnswers) {
  EXPECT_EQ(EVlSqlInstallerEngineError(nullptr, Records({})).Message(), u"ODBC Installer function error");
  EXPECT_EQ(EVlSqlInstallerEngineError(nullptr, Records({{"", 1, "  A \r\n"}, {"", 2, "A"}}, SQL_ERROR)).Message(),
            u"A\r\nUnknown error while trying to get extended error info from SQLInstallerError: -1");
}

// With a component the message is the given text and the context. Without one it is the general
// installer text, and the given text and code are found only in the entry.
TEST_F(SqlErrorsTest, OwnInstallerErrors) {
  auto* session = Named<TVlSqlSession>(form_, u"Session1");
  session->SetSessionName("S1");
  EXPECT_EQ(EVlOwnSqlInstallerEngineError(session, -200, u"DSN already exists").Message(),
            u"DSN already exists. Session name is S1. Component is Session1, owned by Form1");
  EVlOwnSqlInstallerEngineError unowned(nullptr, -200, u"DSN already exists");
  EXPECT_EQ(unowned.Message(), u"ODBC Installer function error");
  ASSERT_EQ(unowned.ErrorCount(), 1);
  EXPECT_EQ(unowned.Errors(0)->NativeError(), -200);
  EXPECT_EQ(unowned.Errors(0)->Message(), "DSN already exists");
  EXPECT_EQ(unowned.ErrorType(), vl::dbmeLocalSql);
}

}  // namespace
}  // namespace vlsql

namespace vlsql {
namespace {

TEST_F(SqlErrorsTest, TheSessionsChecksRaiseForFailuresOnly) {
  auto* session = Named<TVlSqlSession>(form_, u"Session1");
  session->SetSessionName("S1");
  session->Check(SQL_SUCCESS);
  session->Check(SQL_SUCCESS_WITH_INFO);
  session->CheckInstaller(true);
  // SQL_NO_DATA is 100, while SQL_SUCCEEDED accepts just 0 and 1, so Check treats it as a failure.
  EXPECT_THROW(session->Check(SQL_NO_DATA), EVlSqlEngineError);
  (void)MockOdbcEnvironment::Root();
  ASSERT_FALSE(vqodbc::ConfigDataSource(nullptr, ODBC_ADD_DSN, "Nope", "DSN=X\0"));
  try {
    // CheckInstaller reads the records left by the failed ConfigDataSource above, so no other
    // installer call may come between the two.
    session->CheckInstaller(false);
    FAIL() << "nothing raised";
  } catch (const EVlSqlInstallerEngineError& error) {
    EXPECT_EQ(error.ErrorCount(), 1);
    EXPECT_EQ(error.Message(), u"Invalid driver or translator name\r\n. Session name is S1. Component is Session1, owned by Form1");
  }
}

}  // namespace
}  // namespace vlsql
