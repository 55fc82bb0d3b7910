// A statement on a raw connection to the mock driver, for tests of the record and
// column routines that take a statement handle: the script is the test's, the result
// is opened with Execute and the log read through Log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "components/sql/testing/mock_log.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/mock_script.h"
#include "components/sql/vlodbc.h"

namespace vlsql::testing {

class MockStatement {
 public:
  explicit MockStatement(const MockScript& script)
      : script_file_(MockOdbcEnvironment::NextFile("script")), log_(MockOdbcEnvironment::NextFile("log")) {
    script.Write(script_file_);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string text = MockOdbcEnvironment::ConnectionString(script_file_, log_.Path());
    connected_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    EXPECT_TRUE(connected_);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
  }
  ~MockStatement() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  MockStatement(const MockStatement&) = delete;
  MockStatement& operator=(const MockStatement&) = delete;

  SQLRETURN Execute(std::string sql) {
    return SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  SQLHSTMT get() const { return stmt_; }
  SQLHDBC connection() const { return dbc_; }
  const MockLog& Log() const { return log_; }

 private:
  std::string script_file_;
  MockLog log_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
};

}  // namespace vlsql::testing
