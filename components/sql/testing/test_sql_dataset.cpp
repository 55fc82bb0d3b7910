/*
 * Opens a test dataset's statement by hand: it allocates one on the database's connection, asks
 * for row-version concurrency and executes the text, giving the handle back only after success.
 */
#include "components/sql/testing/test_sql_dataset.h"

#include "components/sql/sql_errors.h"
#include "components/sql/vlodbc.h"

namespace vlsql::testing {

void* TExecutingSqlDataSet::CreateHandle() {
  if (SqlText.empty()) return nullptr;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, DBHandle(), &hstmt);
  if (!SQL_SUCCEEDED(rc)) throw EVlSqlEngineError(this, DBHandle(), SQL_HANDLE_DBC, rc);
  // As a live query: changes are allowed unless the driver or the columns refuse them.
  FCanModify = true;
  // CheckExecuteCursor is given only the return code, so the statement is already in the field
  // when it runs.
  FHandle = hstmt;
  if (StaticCursor) SQLSetStmtAttr(hstmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CURSOR_STATIC}), 0);
  SQLSetStmtAttr(hstmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CONCUR_ROWVER}), 0);
  try {
    CheckExecuteCursor(SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(SqlText.data()), SQL_NTS));
  } catch (...) {
    // Cleared before the handle is freed, so a failed open leaves no dangling statement behind.
    FHandle = nullptr;
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
    throw;
  }
  return hstmt;
}

}  // namespace vlsql::testing
