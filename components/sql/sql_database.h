// The SQL database (unit Vlsqltables): one ODBC connection allocated from its session's
// environment. This unit gives its fields, the session binding and the check of its
// connection calls; the connection itself, transactions and catalogues come later.
// Not synchronised: one thread.
#pragma once

#include <cstdint>

#include "components/core/database.h"
#include "components/sql/sql_api.h"

namespace vcl {
class TCollection;
}

namespace vlsql {

class VLSQL_API TVlSqlDatabase : public vl::TVlAbsDatabase {
 public:
  using inherited = vl::TVlAbsDatabase;

  void Create(vcl::TComponent* owner);
  void Destroy() override;

  void* Handle() const { return FHandle; }
  bool AliasNameIsConnectionString() const { return FAliasNameIsConnectionString; }
  uint16_t ODBCPacketSize() const { return FODBCPacketSize; }
  vcl::TCollection* Tables() const { return FTables; }
  vcl::TCollection* StoredProcs() const { return FStoredProcs; }

  // Raise EVlSqlEngineError on the connection for any code but success (with info).
  void Check(int16_t odbs_ret_val);

  bool IsHandleNull() override;
  vl::TVlAbsSession* GetOwnerSession(vcl::TComponent* owner) override;
  vl::TVlAbsSessionList* GetSessions() override;
  vl::TVlAbsSession* GetDefaultSession() override;
  void SetDatabaseFlags() override;

 private:
  friend class TVlSqlSession;
  friend struct SqlDatabaseAccess;  // testing/sql_database_access.h

  void* FHandle = nullptr;
  int16_t FVerMajor = 0;
  int16_t FVerMinor = 0;
  int16_t FVerBuild = 0;
  int16_t FVerSubID = 0;
  bool FAliasNameIsConnectionString = false;
  vcl::TCollection* FTables = nullptr;
  vcl::TCollection* FStoredProcs = nullptr;
  uint16_t FODBCPacketSize = 0;
};

}  // namespace vlsql
