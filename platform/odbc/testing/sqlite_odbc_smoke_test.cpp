// The platform end to end without a server: a data source of the SQLite ODBC driver,
// reached through unixODBC's driver manager by its name in the test's own files.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/odbc/odbc_api.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vqodbc::testing {
namespace {

// Holds the ODBC handles as members, so TearDown can release them wherever an assertion stops the
// test.
class SqliteOdbcSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Driver here is the name of a section in the drivers file, which in turn names the library.
    // The database file lies under the test's root and is created by SQLite on first use.
    files.add_data_source("VQLITE", {{"Driver", kSqliteDriver}, {"Database", root.path() + "/lite.db"}});
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
  }
  // GoogleTest calls this even when SetUp failed partway, hence the null checks. The statement
  // goes first, then the connection, then the environment.
  void TearDown() override {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (connected) SQLDisconnect(dbc);
    if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  // A failed ASSERT in this helper returns from the helper alone; the test is marked as failed but
  // carries on.
  void exec(const char* sql) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
        << sql;
    // Closes any cursor but keeps the handle, so the same statement can run the next SQL.
    SQLFreeStmt(stmt, SQL_CLOSE);
  }

  vqwin::testing::TempRoot root;
  OdbcTestFiles files;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool connected = false;
};

TEST_F(SqliteOdbcSmokeTest, DataSourceByNameConvertsDateTimeBitAndText) {
  SQLCHAR dsn[] = "DSN=VQLITE";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, dsn, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  // Set before the next assertion, so that a failure further on still disconnects.
  connected = true;
  char version[64] = {};
  SQLSMALLINT length = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_VER, version, sizeof version, &length)));
  EXPECT_EQ(std::string(version).substr(0, 2), "3.");

  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
  exec("CREATE TABLE x (d date, t time, b bit, c varchar(10))");
  exec("INSERT INTO x VALUES ('2024-01-02', '10:11:12', 1, 'abc')");
  SQLCHAR select[] = "SELECT d, t, b, c FROM x";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, select, SQL_NTS)));
  SQL_DATE_STRUCT d{};
  SQL_TIME_STRUCT t{};
  unsigned char bit = 0;
  char text[16] = {};
  SQLLEN ind[4] = {};
  // Binding only records the addresses; SQLFetch fills them, so the variables must live until
  // then. The C types ask the driver to turn SQLite's stored text, such as '10:11:12', into
  // structs.
  SQLBindCol(stmt, 1, SQL_C_TYPE_DATE, &d, sizeof d, &ind[0]);
  SQLBindCol(stmt, 2, SQL_C_TYPE_TIME, &t, sizeof t, &ind[1]);
  SQLBindCol(stmt, 3, SQL_C_BIT, &bit, sizeof bit, &ind[2]);
  SQLBindCol(stmt, 4, SQL_C_CHAR, text, sizeof text, &ind[3]);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 2);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 11);
  EXPECT_EQ(t.second, 12);
  EXPECT_EQ(bit, 1);
  EXPECT_STREQ(text, "abc");
  // One row was inserted, so a second fetch must find the end.
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

}  // namespace
}  // namespace vqodbc::testing
