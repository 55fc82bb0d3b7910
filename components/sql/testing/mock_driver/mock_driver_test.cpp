// The mock driver through unixODBC's driver manager: what the script says comes back,
// and the log holds the calls with their texts, bound bytes and masked passwords.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "components/sql/testing/mock_log.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/mock_script.h"
#include "platform/odbc/odbc_api.h"

namespace vlsql::testing {
namespace {

// Gives each test its own environment, connection, script file and log. A test that stores its
// statement in stmt has it freed by TearDown, and connected tells TearDown whether a disconnect is
// due.
class MockDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    // The driver manager requires the ODBC version to be set before a connection can be allocated
    // on the environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
  }
  // Releases children before parents: the statement, then the session, then the connection handle
  // and last the environment. The driver manager refuses to free a connection that is still
  // connected.
  void TearDown() override {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (connected) SQLDisconnect(dbc);
    if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  // Writes the script before connecting, because the driver reads the file during
  // SQLDriverConnect. It may be called again with another script after a failed login or a
  // disconnect. The tests pass extra with its leading ";".
  SQLRETURN Connect(const MockScript& script, const std::string& extra = "") {
    script.Write(script_file);
    std::string text = MockOdbcEnvironment::ConnectionString(script_file, log.Path(), extra);
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    connected = SQL_SUCCEEDED(rc);
    return rc;
  }
  // Joins the first record as state, blank and text, such as "28000 Login failed", so that one
  // comparison checks both. Without a record it gives "none" and the tests' native value tells
  // nothing.
  std::string FirstDiag(SQLSMALLINT type, SQLHANDLE handle, SQLINTEGER* native) {
    SQLCHAR state[6] = {};
    SQLCHAR text[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, native, text, sizeof text, &length))) return "none";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
  }

  // Builds a script with a catalogue result and a procedure call. Columns, rows, outputs and
  // parameters belong to the result begun before them: three columns go to SQLTables, the rest to
  // the call.
  static MockScript CommandsScript() {
    MockColumn c("C", SQL_INTEGER, 10, 0, 1);
    c.table = "T";
    // Makes the driver answer SQL_STILL_EXECUTING twice before it gives the column's table name.
    c.table_still = 2;
    c.is_unsigned = SQL_TRUE;
    MockScript script;
    // The call's pattern is a regular expression, so its "{" is escaped, and it is found anywhere
    // in the text: "{call addone(?)}" matches. Its row has the explicit row number 0.
    script.CursorName("SQL_CUR1")
        .CursorType(SQL_CURSOR_STATIC)
        .Catalog("SQLTables")
        .Column({"TABLE_CAT", SQL_VARCHAR, 128, 0, 1})
        .Column({"TABLE_SCHEM", SQL_VARCHAR, 128, 0, 1})
        .Column({"TABLE_NAME", SQL_VARCHAR, 128, 0, 0})
        .Row({MockValue::Null(), "public", "T1"})
        .Result("\\{call addone", true)
        .Column(c)
        .Row({"7"}, 1, 0)
        .Output(1, "42")
        .Param(1, SQL_INTEGER, 10, 0, SQL_NULLABLE);
    return script;
  }

  std::string script_file = MockOdbcEnvironment::NextFile("script");
  MockLog log{MockOdbcEnvironment::NextFile("log")};
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool connected = false;
};

// Holds both logins in one script, so the password in the connection string alone decides which
// answer comes back.
MockScript LoginScript() {
  MockScript script;
  script.Connect("PWD=bad", true, SQL_ERROR, {{"28000", -1905, "Login failed"}})
      .Connect("PWD=good", true, SQL_SUCCESS)
      .Info(SQL_DBMS_VER, "7.94.252");
  return script;
}

TEST_F(MockDriverTest, LoginAnswersByPasswordAndInfoAsScripted) {
  // The failed login leaves the handle unconnected, which is why the same handle can be used for
  // the second attempt below.
  ASSERT_EQ(Connect(LoginScript(), ";UID=u;PWD=bad"), SQL_ERROR);
  SQLINTEGER native = 0;
  EXPECT_EQ(FirstDiag(SQL_HANDLE_DBC, dbc, &native), "28000 Login failed");
  EXPECT_EQ(native, -1905);

  ASSERT_EQ(Connect(LoginScript(), ";UID=u;PWD=good"), SQL_SUCCESS);
  char version[64] = {};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_DBMS_VER, version, sizeof version, &length), SQL_SUCCESS);
  EXPECT_STREQ(version, "7.94.252");
  // Both attempts are counted, so a refused login is logged too, with its password masked.
  EXPECT_EQ(log.Count("SQLDriverConnect", "PWD=***"), 2u);
  EXPECT_EQ(log.Count("SQLDriverConnect", "good"), 0u);
}

TEST_F(MockDriverTest, PasswordsArePlainOrBracedAndNeverLogged) {
  ASSERT_EQ(Connect(MockScript(), ";PWD=secret"), SQL_SUCCESS);
  // A connected handle cannot connect again, so the first session must end before the braced
  // password is tried.
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  // The braced value is "a;b}c". Masking that stopped at the first ";" would leave part of it in
  // the log.
  ASSERT_EQ(Connect(MockScript(), ";PWD={a;b}}c};UID=x"), SQL_SUCCESS);
  const auto calls = log.Calls("SQLDriverConnect");
  ASSERT_EQ(calls.size(), 2u);
  // The closing quote in the expected text proves that nothing of the password follows the mask.
  // In the braced case, UID=x must still be there after it.
  EXPECT_NE(calls[0].find(";PWD=***\""), std::string::npos) << calls[0];
  EXPECT_NE(calls[1].find(";PWD=***;UID=x\""), std::string::npos) << calls[1];
  // Looks through the whole log, not only the connect calls, for either password.
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos);
    EXPECT_EQ(line.find("a;b"), std::string::npos);
  }
}

// Column A repeats each row's position, so comparing a with the bookmark shows that the right row
// was fetched.
TEST_F(MockDriverTest, PreparedSelectFetchesByBookmark) {
  MockScript script;
  script.Result("SELECT A, B FROM T")
      .Column({"A", SQL_INTEGER, 10, 0, 0})
      .Column({"B", SQL_VARCHAR, 20, 0, 1})
      .Row({"1", "one"})
      .Row({"2", MockValue::Null()})
      .Row({"3", "three"});
  ASSERT_EQ(Connect(script), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  // Bookmarks have to be switched on before the cursor is opened; ODBC does not allow it
  // afterwards.
  SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0);
  SQLCHAR sql[] = "SELECT A, B FROM T";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  char name[16] = {};
  SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(stmt, 2, reinterpret_cast<SQLCHAR*>(name), sizeof name, &name_length, &type, &size,
                           &digits, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(size, 20u);

  SQLINTEGER a = 0;
  char b[16] = {};
  SQLLEN a_ind = 0, b_ind = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &a, sizeof a, &a_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, b, sizeof b, &b_ind), SQL_SUCCESS);
  // The order 3, 1, 2 cannot come from a forward-only fetch. The pointer is set in each round
  // because the driver is given the address of mark, which lives for one round only.
  for (int32_t mark : {3, 1, 2}) {
    SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << mark;
    EXPECT_EQ(a, mark);
    // For a null only the indicator tells the result; the buffer is not expected to hold anything
    // meaningful.
    if (mark == 2) {
      EXPECT_EQ(b_ind, SQL_NULL_DATA);
    } else {
      EXPECT_STREQ(b, mark == 1 ? "one" : "three");
    }
  }
  EXPECT_EQ(log.Count("SQLPrepare", "\"SELECT A, B FROM T\""), 1u);
}

TEST_F(MockDriverTest, PositionedUpdateLogsItsTextAndBoundBytes) {
  MockScript script;
  script.Result("UPDATE T SET \"A\" = ? WHERE CURRENT OF SQL_CUR1").RowCount(1);
  ASSERT_EQ(Connect(script), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  // The quote inside the value shows that bound bytes are logged as hex, unlike the statement
  // text, where quotes are escaped.
  char value[] = "ab\"c";
  SQLLEN ind = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, sizeof value, &ind),
            SQL_SUCCESS);
  SQLCHAR sql[] = "UPDATE T SET \"A\" = ? WHERE CURRENT OF SQL_CUR1";
  ASSERT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_SUCCESS);
  SQLLEN rows = 0;
  ASSERT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 1);
  // Once the C++ escapes are resolved, the log is expected to hold \"A\" with a backslash before
  // each quote.
  EXPECT_EQ(log.Count("SQLExecDirect", "\"UPDATE T SET \\\"A\\\" = ? WHERE CURRENT OF SQL_CUR1\""), 1u);
  const auto params = log.Params();
  ASSERT_EQ(params.size(), 1u);
  // Reads as parameter 1, C type 1 (SQL_C_CHAR), SQL type 12 (SQL_VARCHAR), size 10, digits 0,
  // indicator -3 (SQL_NTS) and the bytes 61 62 22 63, which are a, b, the quote and c. The ending
  // NUL is not logged.
  EXPECT_EQ(params[0], "param 1 1 12 10 0 -3 61622263");
}

TEST_F(MockDriverTest, NumberedAnswersAndLongValuesAndDataAtExecution) {
  MockScript script;
  // Only the second SQLExecute fails; the first finds no answer under its number and runs the
  // scripted result.
  script.Answer("SQLExecute", 2, SQL_ERROR, {{"42000", 7, "Syntax error.\r\n"}, {"42000", 7, "Syntax error.\r\n"}})
      .Result("SELECT M FROM T")
      .Column({"M", SQL_LONGVARCHAR, 0, 0, 1})
      .Row({MockValue::Long("0123456789")});
  ASSERT_EQ(Connect(script), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  SQLCHAR sql[] = "SELECT M FROM T";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // Five bytes hold four characters and the NUL, so the ten characters arrive as "0123", "4567"
  // and "89".
  char piece[5] = {};
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS_WITH_INFO);
  // A long value does not tell its total while data remains. The last piece reports its own 2
  // bytes, and one more call gives SQL_NO_DATA.
  EXPECT_EQ(ind, SQL_NO_TOTAL);
  EXPECT_STREQ(piece, "0123");
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(piece, "4567");
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS);
  EXPECT_STREQ(piece, "89");
  EXPECT_EQ(ind, 2);
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_NO_DATA);
  // The cursor must be closed before the statement can be executed again.
  SQLCloseCursor(stmt);

  ASSERT_EQ(SQLExecute(stmt), SQL_ERROR);
  SQLINTEGER native = 0;
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt, &native), "42000 Syntax error.\r\n");
  EXPECT_EQ(native, 7);

  // A parameter sent at execution: the token is its buffer, the bytes follow.
  SQLFreeStmt(stmt, SQL_CLOSE);
  char token_buffer[4] = {};
  // This indicator, not the buffer, marks the parameter as sent later, so execution stops with
  // SQL_NEED_DATA. The driver reads it during the execution, so it must still be alive then.
  SQLLEN at_exec = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 100, 0, token_buffer, 0,
                             &at_exec),
            SQL_SUCCESS);
  SQLCHAR insert[] = "INSERT INTO T VALUES (?)";
  ASSERT_EQ(SQLExecDirect(stmt, insert, SQL_NTS), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  // The first SQLParamData names the parameter that wants data by returning its bound pointer. The
  // second, after SQLPutData, finds no more parameters and completes the execution.
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, token_buffer);
  char bytes[] = "\x01\x02";
  ASSERT_EQ(SQLPutData(stmt, bytes, 2), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS);
  EXPECT_EQ(log.Count("SQLPutData", "0102"), 1u);
}

TEST_F(MockDriverTest, CataloguesOutputsAttributesAndSlowTableNames) {
  ASSERT_EQ(Connect(CommandsScript()), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);

  SQLCHAR table[] = "T%";
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0), SQL_SUCCESS);
  char name[32] = {};
  SQLLEN ind = 0;
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
  EXPECT_STREQ(name, "T1");
  ASSERT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  // Arguments passed as null pointers are logged as null without quotes, which tells them apart
  // from empty texts.
  EXPECT_EQ(log.Count("SQLTables", "null, null, \"T%\", null"), 1u);
  SQLFreeStmt(stmt, SQL_CLOSE);

  // Output parameters are written at execution; the row number may be 0.
  SQLINTEGER out = 0;
  SQLLEN out_ind = 0;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &out, 0, &out_ind),
            SQL_SUCCESS);
  SQLCHAR call[] = "{call addone(?)}";
  ASSERT_EQ(SQLExecDirect(stmt, call, SQL_NTS), SQL_SUCCESS);
  // The script holds the text "42", which the driver converts to the bound C type; the indicator
  // then gives the 4 bytes of an SQLINTEGER.
  EXPECT_EQ(out, 42);
  EXPECT_EQ(out_ind, 4);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLULEN row_number = 99;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &row_number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(row_number, 0u);
  SQLULEN cursor_type = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &cursor_type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(cursor_type, SQLULEN(SQL_CURSOR_STATIC));
  char cursor[32] = {};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetCursorName(stmt, reinterpret_cast<SQLCHAR*>(cursor), sizeof cursor, &length), SQL_SUCCESS);
  EXPECT_STREQ(cursor, "SQL_CUR1");

  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLPrepare(stmt, call, SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_INTEGER);
  EXPECT_EQ(nullable, SQL_NULLABLE);

  // The table name of a column comes after two "still executing" answers.
  char table_name[16] = {};
  SQLSMALLINT table_length = 0;
  // The answers are counted per call, so exactly two calls are used up here and the next one gets
  // the name.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TABLE_NAME, table_name, sizeof table_name, &table_length, nullptr),
              SQL_STILL_EXECUTING);
  }
  ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TABLE_NAME, table_name, sizeof table_name, &table_length, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(table_name, "T");
  SQLLEN is_unsigned = 0;
  ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &is_unsigned), SQL_SUCCESS);
  EXPECT_EQ(is_unsigned, SQL_TRUE);
}

// Repeats allocate, execute, fetch and free on one connection. The handle is local and freed in
// each round, so stmt stays null and TearDown has no statement to free.
TEST_F(MockDriverTest, AThousandStatementsComeAndGo) {
  MockScript script;
  script.Result("SELECT 1").Column({"X", SQL_INTEGER, 10, 0, 0}).Row({"1"});
  ASSERT_EQ(Connect(script), SQL_SUCCESS);
  for (int i = 0; i < 1000; ++i) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
    SQLCHAR sql[] = "SELECT 1";
    ASSERT_EQ(SQLExecDirect(s, sql, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  }
  // One logged free per round shows that the driver manager passed each of them on to the driver.
  EXPECT_EQ(log.Count("SQLFreeHandle", "SQL_HANDLE_STMT"), 1000u);
}

}  // namespace
}  // namespace vlsql::testing
