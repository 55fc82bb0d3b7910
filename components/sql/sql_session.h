// The SQL session (unit Vlsqltables). TVlSqlSession holds the one ODBC environment of its
// databases' connections: starting it allocates the environment (ODBC 3), stopping it
// frees its temporary databases, closes the others and frees the environment. It
// closes a database's connection unless another database of the same name still uses
// it (CloseDatabaseHandle) and finds a connection to share (FindDatabaseHandle).
// TVlSqlSessionList is the package's list of sessions.
//
// VlSqlSessions and VlSqlSession (the default session, "VlSqlDefault") are made by the
// package's start and freed by its end (package_start.cpp).
//
// Locking: one recursive lock serves every SQL session. StartSession holds it
// throughout; LockSession and UnlockSession take it with a nesting count of the
// session's own, kept by the thread that holds it: a session is used from one thread at
// a time, and another thread's LockSession blocks until the holder's last unlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "components/core/session.h"
#include "components/core/session_list.h"
#include "components/sql/sql_api.h"
#include "platform/vcl/rtl/types.h"

namespace vlsql {

enum TDsnTypes : uint8_t { dsnSystem, dsnUser };

class VLSQL_API TVlSqlSessionList : public vl::TVlAbsSessionList {
 public:
  using inherited = vl::TVlAbsSessionList;

  void InitCriticalSection() override;
  void DestroyCriticalSection() override;
  vl::TVlAbsSession* GetDefaultSession() override;
  vl::TVlAbsSession* CreateSession() override;
};

class VLSQL_API TVlSqlSession : public vl::TVlAbsSession {
 public:
  using inherited = vl::TVlAbsSession;

  void Create(vcl::TComponent* owner);

  // The environment handle; starts the session first when it has none.
  void* Handle();
  void* GetHandle() { return Handle(); }
  int32_t LockCount() const { return FLockCount; }
  // The user name a database connects as when its Params name none; empty unless the
  // core package sets it.
  const vcl::AnsiString& UserName() const { return FUserName; }
  TDsnTypes UpdateDsnType() const { return FUpdateDsnType; }
  void SetUpdateDsnType(TDsnTypes value) { FUpdateDsnType = value; }

  // Raise EVlSqlEngineError on the environment for any code but success (with info).
  void Check(int16_t odbs_ret_val);
  // Raise EVlSqlInstallerEngineError when `succeeded` is false.
  void CheckInstaller(bool succeeded);

  // The connection of the first connected database of this session named
  // `database_name` (case ignored) that shares its handle; nil when none.
  void* FindDatabaseHandle(const vcl::AnsiString& database_name);

  // --- The driver's operations of this package (the aliases and catalogues come later).
  void CloseDatabaseHandle(vl::TVlAbsDatabase* database) override;
  void GetSessionParams(vcl::TStrings* list) override;
  bool IsHandleNull() override { return FHandle == nullptr; }
  void LockSession() override;
  void UnlockSession() override;
  bool IsValidDataSet(vcl::TComponent* component) override;
  bool IsValidDatabase(vcl::TComponent* component) override;
  vl::TVlAbsDatabase* CreateDatabase(vl::TVlAbsSession* owner) override;
  vl::TVlAbsSessionList* GetSessions() override;
  vl::TVlAbsSession* GetDefaultSession() override;
  void StartSession(bool activate) override;

  // --- Aliases as ODBC data sources (sql_aliases.cpp). Local ones are the registry's
  // (the driver manager's files) and are written through the installer; remote ones
  // live on the server and go through the management interface.
  void AddStandardAlias(const vcl::String& alias_name, const vcl::String& path) override;
  void GetAliasNames(vcl::TStrings* list) override;
  void GetAliasParams(const vcl::AnsiString& alias_name, vcl::TStrings* list) override;
  // The database's tables matching `pattern` (without "$" names unless
  // `system_tables`); `extensions` is not used. The database is opened for the call.
  void GetTableNames(const vcl::AnsiString& database_name, const vcl::AnsiString& pattern, bool extensions,
                     bool system_tables, vcl::TStrings* list) override;
  void GetStoredProcNames(const vcl::AnsiString& database_name, vcl::TStrings* list) override;
  bool DecodeAliasParams(const vcl::AnsiString& alias_name, vcl::TStrings* params, bool is_add,
                         vcl::TStringList* decoded) override;
  void SaveAlias(const vcl::String& alias_name, vcl::TStrings* params, bool is_add) override;
  void RealDropAlias(const vcl::String& alias_name) override;
  // Under the session lock; a local data source missing from both roots raises
  // "Cannot locate the alias" with `raise_if_missing` and leaves the list empty without.
  void GetDsnParams(const vcl::String& name, vcl::TStrings* list, bool raise_if_missing);

 private:
  void ListDsnNames(vcl::TStrings* list);
  void ReadLocalDsnParams(const vcl::String& name, vcl::TStrings* list, bool raise_if_missing);
  void ReadRemoteDsnParams(const vcl::String& name, vcl::TStrings* list);
  void SaveLocalDsn(const vcl::String& name, vcl::TStrings* params, bool is_add);
  void SaveRemoteDsn(const vcl::String& name, vcl::TStrings* params, bool is_add);
  void DropLocalDsn(const vcl::String& name);
  void DropRemoteDsn(const vcl::String& name);

  void* FHandle = nullptr;
  int32_t FLockCount = 0;                 // the holding thread's nesting
  std::atomic<std::thread::id> FLockOwner;  // the thread that holds the lock for this session
  TDsnTypes FUpdateDsnType = dsnSystem;
};

// The package's session list and default session, between the package's start and end.
VLSQL_API extern TVlSqlSessionList* VlSqlSessions;
VLSQL_API extern TVlSqlSession* VlSqlSession;

}  // namespace vlsql
