// For tests, until the database makes its own connection: gives a database a
// connection made by raw calls on its session's environment, or any handle.
#pragma once

#include <string>

#include "components/sql/sql_database.h"
#include "components/sql/sql_session.h"
#include "components/sql/vlodbc.h"

namespace vlsql {

struct SqlDatabaseAccess {
  static void SetHandle(TVlSqlDatabase* database, void* handle) { database->FHandle = handle; }
  // The table list as it stands, without filling it.
  static TSqlTablesInfoCollection* Tables(TVlSqlDatabase* database) { return database->FTables; }

  // A connection of `session`'s environment by `connection_string`; nil when it fails
  // (the handle is freed then).
  static void* Connect(TVlSqlSession* session, const std::string& connection_string) {
    SQLHANDLE dbc = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, session->Handle(), &dbc))) return nullptr;
    std::string text = connection_string;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT))) {
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      return nullptr;
    }
    return dbc;
  }
};

}  // namespace vlsql
