// TVlAbsSession (unit Vltables): the abstract session of the component packages. A
// session stands for one engine session of a driver: it registers the databases that
// work in it, keeps the passwords the user entered, the session's aliases and its
// admin connection to the server (TZmiConnectionHolder), and is found by name in its
// driver's session list (session_list.h). A driver derives its session and fills in
// the engine work through the virtual operations below; those marked abstract raise
// vcl::EAbstractError in the base.
//
// Names: SessionName is unique in the list (compared without regard to case); with
// AutoSessionName the name is the component's Name and "_<n>", n taken from the
// list's number bits, and only one session of a class may sit on a form or data
// module. Errors are EVlDatabaseError with the session's description at the end.
//
// The wait cursor: SetSQLHourGlassOnScreen and RestoreFromSQLHourGlassOnScreen bracket
// engine calls that may take time; the count behind them is shared by every session
// of the process (under one lock), so nested and interleaved calls show one wait
// cursor until the outermost call ends.
//
// Not synchronised otherwise: a session is used from the thread that owns the
// components.
#pragma once

#include <cstdint>

#include "components/core/dacore_api.h"
#include "platform/vcl/classes/component.h"
#include "platform/vcl/forms/screen.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {
class TList;
class TStrings;
class TStringList;
}  // namespace vcl

namespace vl {

class TVlAbsDatabase;
class TVlDataSet;
class TVlAbsSessionList;
class TZmiConnectionHolder;
class TAliasList;

enum TDatabaseEvent : uint8_t { dbOpen, dbClose, dbAdd, dbRemove, dbAddAlias, dbDeleteAlias, dbDeleteDriver };

enum TConfigModes : uint8_t { cfmVirtual, cfmPersistent, cfmSession };
using TConfigMode = vcl::Set<TConfigModes, 3>;
static_assert(sizeof(TConfigMode) == 1);

using TPasswordEvent = vcl::Event<void(vcl::TObject* sender, bool& continue_)>;
using TDatabaseNotifyEvent = vcl::Event<void(TDatabaseEvent event, const void* param)>;
using TNotifyEvent = vcl::Event<void(vcl::TObject* sender)>;

class W64DACORE_API TVlAbsSession : public vcl::TComponent {
 public:
  using inherited = vcl::TComponent;

  void Create(vcl::TComponent* owner);
  void Destroy() override;

  // --- Published properties.
  bool Active() { return !IsHandleNull(); }
  void SetActive(bool value);
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool value);
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }
  const vcl::AnsiString& SessionName() const { return FSessionName; }
  void SetSessionName(const vcl::AnsiString& value);
  const vcl::AnsiString& ServerName() const { return FServerName; }
  void SetServerName(const vcl::AnsiString& value);
  const vcl::AnsiString& ServerAdminUser() const { return FZmiUserName; }
  void SetZmiUserName(const vcl::AnsiString& value);
  // Published, but never written by the component writer: a password is not stored in
  // the clear. A stream that holds one still sets it.
  const vcl::AnsiString& ServerAdminPassword() const { return FZmiPassword; }
  void SetZmiPassword(const vcl::AnsiString& value);
  bool ServerAdminLoginPrompt() const { return FZmiLoginPrompt; }
  void SetZmiLoginPrompt(bool value);
  bool SQLHourGlass() const { return FSQLHourGlass; }
  void SetSQLHourGlass(bool value) { FSQLHourGlass = value; }
  TPasswordEvent OnPassword;
  TNotifyEvent OnStartup;

  void DescribePublished(vcl::PropertyTable& table) override;
  void Loaded() override;
  void SetName(const vcl::String& name) override;

  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // Raises "Cannot perform this operation on an active session" while active.
  void CheckInactive();

  // --- Passwords (compared without regard to case, each kept once).
  void AddPassword(const vcl::String& password);
  void RemovePassword(const vcl::String& password);
  void RemoveAllPasswords();
  vcl::TStringList* Passwords() const { return FPasswords; }
  // OnPassword when assigned (its Continue starts False), else the password dialog:
  // True when a password was given.
  bool GetPassword();

  void DBNotification(TDatabaseEvent event, const void* param);
  TDatabaseNotifyEvent& OnDBNotify() { return FOnDBNotify; }

  // The screen's cursor as it was; the wait cursor while SQLHourGlass.
  vcl::TCursor SetSQLHourGlassOnScreen();
  void RestoreFromSQLHourGlassOnScreen();

  vcl::String NetFileDir() const;
  void SetNetFileDir(const vcl::String& value) { FNetFileDir = value; }
  vcl::String PrivateDir() const;
  void SetPrivateDir(const vcl::String& value) { FPrivateDir = value; }

  // --- The admin connection (session_zmi.cpp).
  // The holder's Handle: -1 for this computer, else a server connection made on demand.
  int32_t ZmiHandle();
  int32_t GetZmiConnection() { return ZmiHandle(); }
  TZmiConnectionHolder* ZmiConnectionHolder() const { return FZmiConnectionHolder; }
  // ServerName is empty or this computer's name in any letter case ("localhost" is not).
  bool LocalSystem() const;
  bool GetLocalSystem() const { return LocalSystem(); }
  // Asks for the server administrator's credentials; raises when the dialog is cancelled.
  void ZmiLogin();
  void InvalidateLoginData() { FGotLoginData = false; }
  // Raise EVlDbAdminEngineError (kind dbmeZMI) for a non-zero management status; the
  // second form appends the server, database and session names and the session's
  // description.
  void CheckZMI(const vcl::AnsiString& alias_name, int32_t status);
  void CheckZMI(const vcl::AnsiString& alias_name, int32_t status, const vcl::AnsiString& server_name,
                const vcl::AnsiString& database_name, TVlAbsDatabase* database);
  void CheckZMI(const vcl::AnsiString& alias_name, int32_t status, const vcl::AnsiString& server_name,
                const vcl::AnsiString& database_name, TVlAbsSession* session);

  // --- Databases (session_databases.cpp). The registry lists the databases of this
  // session; they belong to their owners. Names compare without regard to case.
  int32_t DatabaseCount() const;
  TVlAbsDatabase* GetDatabase(int32_t index) const;
  TVlAbsDatabase* Databases(int32_t index) const { return GetDatabase(index); }
  // The first registered database of that name (one without a name only when
  // Temporary), nil when none.
  TVlAbsDatabase* FindDatabase(const vcl::AnsiString& database_name);
  // DoOpenDatabase without an owner.
  TVlAbsDatabase* OpenDatabase(const vcl::AnsiString& database_name);
  // One user less; with none left and no KeepConnection a temporary database is freed
  // and another one closed.
  void CloseDatabase(TVlAbsDatabase* database);
  // Frees the temporary databases that nobody uses.
  void DropConnections();
  // The alias names and the registered databases' names, sorted, each once.
  void GetDatabaseNames(vcl::TStrings* list);
  // A database of `owner` that shares its handle, else FindDatabase.
  TVlAbsDatabase* DoFindDatabase(const vcl::AnsiString& database_name, vcl::TComponent* owner);
  // The database found, or a new temporary one; opened, one user more. A temporary
  // database that fails to open is freed before the error goes on.
  TVlAbsDatabase* DoOpenDatabase(const vcl::AnsiString& database_name, vcl::TComponent* owner);
  void AddDatabase(TVlAbsDatabase* database);
  void RemoveDatabase(TVlAbsDatabase* database);

  // --- Aliases (session_aliases.cpp). ConfigMode says where an alias operation goes:
  // exactly [cfmVirtual], exactly [cfmPersistent] or all three address the driver's
  // configuration, any other set the session's own aliases.
  TConfigMode ConfigMode() const { return FConfigMode; }
  void SetConfigMode(TConfigMode value) { FConfigMode = value; }
  void AddAlias(const vcl::AnsiString& name, vcl::TStrings* params);
  void ModifyAlias(const vcl::AnsiString& name, vcl::TStrings* params);
  void DeleteAlias(const vcl::String& name);
  // Whether the driver's configuration has the alias, in any letter case.
  bool IsAlias(const vcl::String& name);
  // Hands the pending configuration changes to the driver's SaveAlias, first to last;
  // a change whose save raises is dropped and the error ends the pass.
  void SaveConfigFile();
  // ConfigMode := `mode`, all three narrowed to [cfmPersistent].
  void CheckConfigMode(TConfigMode mode);
  // Notifies dbAddAlias (the name as a const vcl::AnsiString*) after success. With
  // `restore` the mode is set back, also on error.
  void InternalAddAlias(const vcl::AnsiString& name, vcl::TStrings* params, TConfigMode mode, bool restore);
  // Raises "Invalid parameters count" for no parameters.
  void InternalModifyAlias(const vcl::AnsiString& name, vcl::TStrings* params, bool is_add);
  // Notifies dbDeleteAlias before anything else; a missing session alias is no error.
  void InternalDeleteAlias(const vcl::AnsiString& name, TConfigMode mode, bool restore);

  // Left to the drivers' configuration; nothing in the core.
  void GetConfigParams(const vcl::String& path, const vcl::String& section, vcl::TStrings* list) {}
  void ModifyConfigParams(const vcl::String& path, const vcl::String& section, vcl::TStrings* list) {}

  // --- The driver's operations, in slot order.
  virtual void CloseDatabaseHandle(TVlAbsDatabase* database);                        // abstract
  virtual void GetSessionParams(vcl::TStrings* list);                                // abstract
  virtual bool IsHandleNull();                                                       // abstract
  virtual void LockSession();                                                        // abstract
  virtual void UnlockSession();                                                      // abstract
  virtual bool IsValidDataSet(vcl::TComponent* component);                           // abstract
  virtual bool IsValidDatabase(vcl::TComponent* component);                          // abstract
  virtual TVlAbsDatabase* CreateDatabase(TVlAbsSession* owner);                      // abstract
  virtual TVlAbsSessionList* GetSessions();                                          // abstract
  virtual TVlAbsSession* GetDefaultSession();                                        // abstract
  virtual void RealDropAlias(const vcl::String& alias_name);                         // abstract
  virtual bool DecodeAliasParams(const vcl::AnsiString& alias_name, vcl::TStrings* params, bool is_add,
                                 vcl::TStringList* decoded);                         // abstract
  virtual void SaveAlias(const vcl::String& alias_name, vcl::TStrings* params, bool is_add);  // abstract
  // The base stops the admin connection when the session stops.
  virtual void StartSession(bool value);
  virtual void AddStandardAlias(const vcl::String& alias_name, const vcl::String& path);  // abstract
  virtual void GetAliasNames(vcl::TStrings* list);                                        // abstract
  virtual void GetAliasParams(const vcl::AnsiString& alias_name, vcl::TStrings* list);    // abstract
  virtual void GetTableNames(const vcl::AnsiString& database_name, const vcl::AnsiString& pattern, bool extensions,
                             bool system_tables, vcl::TStrings* list);                    // abstract
  virtual void GetStoredProcNames(const vcl::AnsiString& database_name, vcl::TStrings* list);  // abstract

 protected:
  // With AutoSessionName, a database of this driver inserted into the owner joins
  // this session directly.
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;
  // The owner's databases of this driver take the session's name.
  void SetSessionNames();
  void UpdateAutoSessionName();
  // Raises when another session of this class on `owner` has AutoSessionName (or, with
  // `all_sessions`, when there is any).
  void ValidateAutoSession(vcl::TComponent* owner, bool all_sessions);
  bool IsSessionNameStored() const { return !FAutoSessionName; }

  vcl::TStringList* FPasswords = nullptr;
  bool FStreamedActive = false;
  bool FKeepConnections = false;
  bool FSQLHourGlass = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  int32_t FSessionNumber = -1;
  vcl::String FNetFileDir;
  vcl::String FPrivateDir;
  TDatabaseNotifyEvent FOnDBNotify;
  TConfigMode FConfigMode;
  vcl::AnsiString FServerName;
  vcl::AnsiString FZmiUserName;
  vcl::AnsiString FZmiPassword;
  vcl::AnsiString FZmiUserNameDesign;
  vcl::AnsiString FZmiPasswordDesign;
  bool FZmiLoginPrompt = false;
  bool FGotLoginData = false;
  vcl::TList* FDatabases = nullptr;
  TZmiConnectionHolder* FZmiConnectionHolder = nullptr;
  vcl::AnsiString FUserName;
  TAliasList* FSessionAliases = nullptr;
  TAliasList* FModifiedAliases = nullptr;  // configuration changes SaveAlias has not written
  vcl::AnsiString FSessionName;

 private:
  friend class TZmiConnectionHolder;
  bool Designing() const { return ComponentState().Contains(vcl::csDesigning); }
  // Whether the current ConfigMode addresses the driver's configuration.
  bool ConfigurationAddressed() const;
  // CheckZMI with the names that are not empty and the description of `component`
  // (nothing for one without a name).
  void CheckZmiWithContext(const vcl::AnsiString& alias_name, int32_t status, const vcl::AnsiString& server_name,
                           const vcl::AnsiString& database_name, const vcl::AnsiString& session_name,
                           vcl::TComponent* component);
};

// The wait cursor that all sessions share: the first set saves the screen's cursor and
// shows crSQLWait, the restore that ends the outermost set puts the saved one back
// (when the screen still shows the wait cursor); a restore without a set does nothing.
// Each answers or keeps the cursor as it was on entry. Thread-safe.
vcl::TCursor GlobalSetSQLHourGlassOnScreen();
void GlobalRestoreFromSQLHourGlassOnScreen();

// The wait cursor's lock and count, made and freed by the unit's start and end
// (package.cpp).
void HourGlassUnitStart();
void HourGlassUnitEnd();

}  // namespace vl
