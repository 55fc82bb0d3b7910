// The SQL database (unit Vlsqltables): one ODBC connection allocated from its session's
// environment. It builds the connection string from the alias (or takes the alias as
// one), logs in once more after a rejected login, refuses engines older than 7.94.253,
// runs transactions through the autocommit attribute and shares its connection with
// databases of the same name, and keeps the connection's table and stored-procedure
// catalogues, read on first use.
// DoConnect holds the session lock; the rest is not synchronised: one thread.
#pragma once

#include <cstdint>
#include <string>

#include "components/core/database.h"
#include "components/sql/sql_api.h"

namespace vcl {
class TDataSet;
class TParams;
}  // namespace vcl

namespace vlsql {

class TVlSqlSession;
class TSqlTablesInfoCollection;
class TSqlStoredProcInfoCollection;

class VLSQL_API TVlSqlDatabase : public vl::TVlAbsDatabase {
 public:
  using inherited = vl::TVlAbsDatabase;

  void Create(vcl::TComponent* owner);
  void Destroy() override;

  void* Handle() const { return FHandle; }
  // Closes first when connected; a handle that is not one of the session's databases'
  // raises "Database handle owned by a different session". A handle taken over so is
  // never freed by this database.
  void SetHandle(void* value);
  bool AliasNameIsConnectionString() const { return FAliasNameIsConnectionString; }
  void SetAliasNameIsConnectionString(bool value);
  uint16_t ODBCPacketSize() const { return FODBCPacketSize; }
  void SetODBCPacketSize(uint16_t value);
  // "%.2d.%.2d.%.3d.%.3d" of the engine's version; the database must be open.
  vcl::String EngineVersion();
  vcl::String GetEngineVersion() { return EngineVersion(); }
  // The SQLSTATE of the connection's first diagnostic record; "" when it has none.
  vcl::String GetSQLState(int32_t unused = 0);
  // The catalogues, filled from the connection when first asked; the database must be
  // open.
  TSqlTablesInfoCollection* Tables() { return GetTables(); }
  TSqlTablesInfoCollection* GetTables();
  TSqlStoredProcInfoCollection* StoredProcs() { return GetStoredProcs(); }
  TSqlStoredProcInfoCollection* GetStoredProcs();
  // Clears the whole table list when connected, whatever `table_name`.
  void FlushSchemaCache(const vcl::String& table_name) override;

  // Runs `sql` with `params` through a query of its own made in the package's default
  // session on this database's name: a select is opened when `data_set` is given and
  // handed over through it (with its statement through `cursor`), anything else is
  // executed and the query freed. Answers the rows affected; `cache` is not used.
  int32_t Execute(const vcl::String& sql, vcl::TParams* params, bool cache, void** cursor, vcl::TDataSet** data_set);

  // Raise EVlSqlEngineError on the connection for any code but success (with info).
  void Check(int16_t odbs_ret_val);

  void EndTransaction(vl::TTransEnd trans_end) override;
  void StartTransaction() override;
  bool IsHandleNull() override;
  vl::TVlAbsSession* GetOwnerSession(vcl::TComponent* owner) override;
  vl::TVlAbsSessionList* GetSessions() override;
  vl::TVlAbsSession* GetDefaultSession() override;
  void SetDatabaseFlags() override;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;

 private:
  friend class TVlSqlSession;

  // Takes the connection of a connected database of the same name; answers whether
  // there was one.
  bool OpenFromExistingDB();
  // One SQLDriverConnect with `text` and the engine's check; the handle is freed (after
  // a disconnect when the connect had succeeded) on any failure.
  void ConnectOnce(TVlSqlSession* session, const std::string& text);
  void GetEngineInfo();
  friend struct SqlDatabaseAccess;  // testing/sql_database_access.h

  void* FHandle = nullptr;
  int16_t FVerMajor = 0;
  int16_t FVerMinor = 0;
  int16_t FVerBuild = 0;
  int16_t FVerSubID = 0;
  bool FAliasNameIsConnectionString = false;
  TSqlTablesInfoCollection* FTables = nullptr;
  TSqlStoredProcInfoCollection* FStoredProcs = nullptr;
  uint16_t FODBCPacketSize = 0;
};

}  // namespace vlsql
