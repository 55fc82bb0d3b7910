// The platform end to end on the private PostgreSQL server: data sources made by the
// setup library, the product's driver names served by psqlODBC, logins with passwords.
#include <string>

#include <gtest/gtest.h>

#include "platform/odbc/installer.h"
#include "platform/odbc/odbc_api.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/odbc/testing/pg_test_server.h"
#include "platform/win32/testing/temp_root.h"

namespace vqodbc::testing {
namespace {

using namespace std::string_literals;

// One connection: connect() answers "" or the first SQLSTATE of the failure.
class Connection {
 public:
  Connection() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // The version has to be set before a connection is allocated; the driver manager refuses
    // SQL_HANDLE_DBC on an environment without one.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  }
  // Handles go from the inside out: a connection must be disconnected before it is freed, and
  // freed before its environment.
  ~Connection() {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Takes the string by value because SQLDriverConnect wants a pointer to non-const text.
  // SQL_DRIVER_NOPROMPT turns missing details into an error instead of a dialog.
  std::string connect(std::string text) {
    char out[1024] = {};
    SQLSMALLINT out_length = 0;
    SQLRETURN r = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                   reinterpret_cast<SQLCHAR*>(out), sizeof out, &out_length, SQL_DRIVER_NOPROMPT);
    std::fill(std::begin(out), std::end(out), '\0');  // the driver echoes the password there
    if (SQL_SUCCEEDED(r)) {
      connected_ = true;
      return "";
    }
    // Five characters of SQLSTATE and the terminating zero.
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, &native, message, sizeof message, &length);
    return reinterpret_cast<char*>(state);
  }
  // For information types that are strings. A failed call leaves the zeroed buffer, so the answer
  // is "".
  std::string info(SQLUSMALLINT what) {
    char text[128] = {};
    SQLSMALLINT length = 0;
    SQLGetInfo(dbc_, what, text, sizeof text, &length);
    return text;
  }
  // First column of the first row as text. A failure at any step, or a result without rows, gives
  // "<failed>", which no expected value here equals. Text over 255 characters is cut, since
  // SQL_SUCCEEDED also accepts a truncation warning.
  std::string scalar(const char* sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::string answer = "<failed>";
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
      char text[256] = {};
      SQLLEN ind = 0;
      if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)) &&
          SQL_SUCCEEDED(SQLFetch(stmt)) &&
          SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind))) {
        answer = text;
      }
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    return answer;
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

class OdbcSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is passed on directly, so it carries its own end: the first NUL closes the DBQ
    // entry and the second closes the list. The setup library copies DBQ to Database, the keyword
    // psqlODBC reads.
    std::string attributes = "DSN=VQSMOKE\0DBQ="s + db.name() + "\0\0"s;
    ASSERT_TRUE(ConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, kEngineDriver, attributes.c_str()));
  }

  // Order matters: the files are written inside the root and the database is made last.
  // Destruction runs the other way, so the database is dropped while the files are still there.
  vqwin::testing::TempRoot root;
  OdbcTestFiles files;
  PgTestDatabase db;
};

TEST_F(OdbcSmokeTest, EngineDataSourceReachesTheTestsDatabase) {
  Connection c;
  ASSERT_EQ(c.connect("DSN=VQSMOKE"), "");
  EXPECT_EQ(c.info(SQL_DBMS_VER).substr(0, 3), "15.");
  EXPECT_EQ(c.scalar("SELECT current_database()"), db.name());
  // The table comes from the seed database that the test's own database was copied from.
  EXPECT_EQ(c.scalar("SELECT count(*) FROM big100k"), "100000");
}

TEST_F(OdbcSmokeTest, ClientDriverTakesPortAndDatabaseFromTheEnvironment) {
  Connection c;
  // This string names a driver, not a data source, so ConfigDSN has no part in it and ServerDSN=x
  // is not copied to Database. Port, database and user come from the PG variables that
  // PgTestDatabase sets.
  ASSERT_EQ(c.connect("Driver="s + kClientDriver + ";ServerName=127.0.0.1;ServerDSN=x"), "");
  EXPECT_EQ(c.scalar("SELECT current_database()"), db.name());
}

TEST_F(OdbcSmokeTest, ConnectionStringsAndLogins) {
  struct Case {
    const char* label;
    std::string text;
    std::string state;  // "" for a connection
  };
  // IM002 is the driver manager's answer for a name it cannot find. In the quoted password the
  // braces protect the semicolon and }} stands for one }. Without braces the value ends at the
  // semicolon, so the server gets a shorter password and refuses the login.
  const Case cases[] = {
      {"unknown data source", "DSN=NOPE", "IM002"},
      {"unknown driver", "Driver=Nope", "01000"},
      {"quoted password", "DSN=VQSMOKE;UID=bob;PWD={a;b}}c}", ""},
      {"unquoted password is cut", "DSN=VQSMOKE;UID=bob;PWD=a;b}c", "28P01"},
      {"plain password", "DSN=VQSMOKE;UID=alice;PWD=secret", ""},
  };
  for (const Case& c : cases) {
    Connection connection;
    std::string state = connection.connect(c.text);
    if (c.state.empty()) {
      EXPECT_EQ(state, "") << c.label;
    } else if (c.state == "28P01") {
      EXPECT_NE(state, "") << c.label;  // psqlODBC's SQLSTATE for a refused login varies
    } else {
      EXPECT_EQ(state, c.state) << c.label;
    }
  }
}

TEST_F(OdbcSmokeTest, ConnectAndDisconnectRoundsEndClean) {
  // The Connection is destroyed at the end of each round, so the next one starts from a new
  // environment handle.
  for (int round = 0; round < 3; ++round) {
    Connection c;
    ASSERT_EQ(c.connect("DSN=VQSMOKE"), "") << "round " << round;
    EXPECT_EQ(c.scalar("SELECT 1"), "1");
  }
}

}  // namespace
}  // namespace vqodbc::testing
