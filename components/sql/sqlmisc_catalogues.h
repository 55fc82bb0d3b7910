// The catalogue lists of a connection (unit Sqlmisc): its tables and its stored
// procedures, each read once from ODBC's catalogue functions and kept until cleared.
// Not synchronised: the lists belong to one database.
#pragma once

#include <cstdint>

#include "components/sql/sql_api.h"
#include "components/sql/sqlmisc_columns.h"
#include "platform/vcl/rtl/types.h"

namespace vlsql {

class VLSQL_API TSqlTablesInfo : public vcl::TCollectionItem {
 public:
  using inherited = vcl::TCollectionItem;

  vcl::AnsiString TableName;
  vcl::AnsiString TableType;
  vcl::AnsiString Description;
};

class VLSQL_API TSqlTablesInfoCollection : public TSQLTypedCollection<TSqlTablesInfo> {
 public:
  using inherited = TSQLTypedCollection<TSqlTablesInfo>;

  // Appends the data source's tables (SQLTables without patterns) and sets Filled;
  // raises EVlSqlEngineError on a failure, keeping the items read.
  void SetTables(void* hdbc);
};

class VLSQL_API TSqlStoredProcInfo : public vcl::TCollectionItem {
 public:
  using inherited = vcl::TCollectionItem;

  vcl::AnsiString ProcName;
  vcl::AnsiString Description;
  int16_t ProcType = 0;  // SQL_PT_UNKNOWN, SQL_PT_PROCEDURE, SQL_PT_FUNCTION
};

class VLSQL_API TSqlStoredProcInfoCollection : public TSQLTypedCollection<TSqlStoredProcInfo> {
 public:
  using inherited = TSQLTypedCollection<TSqlStoredProcInfo>;

  // Appends the data source's procedures (SQLProcedures without patterns) and sets
  // Filled; raises as SetTables does.
  void SetStoredProcs(void* hdbc);
};

}  // namespace vlsql
