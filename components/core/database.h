// TVlAbsDatabase (unit Vltables): the abstract database component of the drivers. It
// names a database of a session, carries the connection parameters, the alias to use
// and the login rules, keeps its session's registry of databases up to date, closes
// its datasets when it disconnects and runs transactions through the driver. The
// engine connection itself (DoConnect, the handle, transactions) is the driver's; the
// operations marked abstract raise vcl::EAbstractError in the base.
//
// A driver's DoConnect: CheckDatabaseName, CheckSessionName(true), CheckDatabaseAlias
// for the password, the engine open; on a refused login it deletes the session alias
// and calls CheckDatabaseAlias again with ForceLogin for one more attempt; then
// SetDatabaseFlags and the session's DBNotification(dbOpen).
//
// Connecting with parameters that override its alias's registers a session alias named
// after DatabaseName (SessionAlias), which disconnecting removes. The password of
// Params is the application's: it is never traced, logged or put in a message.
//
// A database whose session goes before it (a session on another form, a driver's
// default session at unload) closes and takes the driver's default session, or none;
// it finds one again on its next connect. Not synchronised: one thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "components/core/dacore_api.h"
#include "platform/vcl/db/custom_connection.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {
class TStrings;
class TStringList;
}  // namespace vcl

namespace vl {

class TVlAbsSession;
class TVlAbsSessionList;

enum TTransIsolation : uint8_t { tiReadCommitted };
enum TTransEnd : uint8_t { teCommit, teRollback };

class TVlAbsDatabase;
class TVlDataSet;
using TDatabaseLoginEvent = vcl::Event<void(TVlAbsDatabase* database, vcl::TStrings* login_params)>;

class W64DACORE_API TVlAbsDatabase : public vcl::TCustomConnection {
 public:
  using inherited = vcl::TCustomConnection;

  void Create(vcl::TComponent* owner);
  void Destroy() override;

  // --- Published properties.
  const vcl::AnsiString& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const vcl::AnsiString& value);
  const vcl::AnsiString& SessionName() const { return FSessionName; }
  void SetSessionName(const vcl::AnsiString& value);
  const vcl::String& AliasName() const { return FAliasName; }
  void SetAliasName(const vcl::String& value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  vcl::TStrings* Params() const;
  void SetParams(vcl::TStrings* value);
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool value) { FHandleShared = value; }
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool value);
  bool LoginPromptOnlyIfNecessary() const { return FLoginPromptOnlyIfNecessary; }
  void SetLoginPromptOnlyIfNecessary(bool value) { FLoginPromptOnlyIfNecessary = value; }
  TTransIsolation TransIsolation() const { return FTransIsolation; }
  void SetTransIsolation(TTransIsolation value) { FTransIsolation = value; }
  TDatabaseLoginEvent OnLogin;

  void DescribePublished(vcl::PropertyTable& table) override;
  void Loaded() override;

  // --- Public.
  TVlAbsSession* Session() const { return FSession; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  bool SessionAlias() const { return FSessionAlias; }
  bool IsSQLBased() const { return FSQLBased; }
  bool InTransaction() const { return FIsInTransaction; }
  vcl::String Directory() { return GetDirectory(); }
  int32_t RefCount() const { return FRefCount; }

  // Applies the journals of `data_sets` in one transaction and commits them only after
  // the database's commit succeeded (database_apply.cpp).
  void ApplyUpdates(std::initializer_list<TVlDataSet*> data_sets);
  void ApplyUpdates(std::span<TVlDataSet* const> data_sets);
  // CheckActive, then the driver's EndTransaction.
  void Commit();
  void Rollback();
  // Raises "Duplicate database name" when the session holds another database of that
  // name (unless both share handles); a temporary one that nobody uses is freed instead.
  void ValidateName(const vcl::AnsiString& name);
  // Disconnects the registered datasets of the packages (closes any other client),
  // last to first, once each.
  void CloseDataSets();
  // The registered dataset `index` as a dataset of the packages; vcl::EInvalidCast for
  // any other.
  TVlDataSet* DataSets(int32_t index) const;

  // --- The driver's operations, in slot order.
  virtual void EndTransaction(TTransEnd trans_end);                       // abstract
  virtual bool IsHandleNull();                                            // abstract
  // OnLogin when assigned, else the login dialog; a cancel raises.
  virtual void Login(vcl::TStrings* login_params);
  virtual TVlAbsSession* GetOwnerSession(vcl::TComponent* owner);         // abstract
  virtual TVlAbsSessionList* GetSessions();                               // abstract
  virtual TVlAbsSession* GetDefaultSession();                             // abstract
  virtual void SetDatabaseFlags();
  virtual vcl::String GetDirectory();
  // Raises "Assignment to 'Directory' property is not supported" in the base.
  virtual void SetDirectory(const vcl::String& value);
  virtual void FlushSchemaCache(const vcl::String& table_name) {}
  virtual void StartTransaction();                                        // abstract

 protected:
  bool GetConnected() override;
  void DoDisconnect() override;
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

  // For the drivers.
  void CheckActive();
  // Closes a database being designed; raises "Cannot perform this operation on an open
  // database" at run time.
  void CheckInactive();
  void CheckDatabaseName();
  // Joins the session that SessionName names (the default one for an empty name);
  // with `required`, a name that no session carries raises and the session is started.
  void CheckSessionName(bool required);
  // The password to connect with; registers a session alias for overriding Params.
  void CheckDatabaseAlias(vcl::AnsiString& password, bool lookup_alias, bool force_login);

  bool FLoginPromptOnlyIfNecessary = false;
  bool FKeepConnection = false;
  bool FTemporary = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  int32_t FRefCount = 0;
  vcl::AnsiString FSessionName;
  vcl::String FAliasName;
  bool FAcquiredHandle = false;
  vcl::AnsiString FDatabaseName;
  bool FExclusive = false;
  vcl::TStringList* FParams = nullptr;
  TVlAbsSession* FSession = nullptr;
  bool FSessionAlias = false;
  bool FSQLBased = false;
  bool FIsInTransaction = false;
  TTransIsolation FTransIsolation = tiReadCommitted;

 private:
  friend class TVlAbsSession;
  friend class TVlDataSet;
  // FSession := `session`, with a death notice between them when their owners differ.
  void SetSessionField(TVlAbsSession* session);
};

}  // namespace vl
