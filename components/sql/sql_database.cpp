/*
 * Opens and closes the ODBC connection of a TVlSqlDatabase and runs transactions, catalogue reads
 * and statements on it. DoConnect either joins a handle already open in the session or builds a
 * connection string and hands it to ConnectOnce, which connects and tests the engine version.
 * FHandle is the central state: null means closed, and Check takes its diagnostics from it.
 * DoDisconnect clears it together with the table and procedure catalogues, which are filled on
 * first use. Connecting and disconnecting change session state, so the connection string path and
 * the base disconnect run under SessionLock.
 */
#include "components/sql/sql_database.h"

#include <algorithm>

#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "components/sql/connection_string.h"
#include "components/sql/engine_version.h"
#include "components/sql/query.h"
#include "components/sql/session_guards.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/sqlmisc_catalogues.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/classes/collection.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace vlsql {
namespace {

// The open element of DoConnect under diagnoseOpen, closed also by an exception.
class ConnectTrace {
 public:
  // The flag is copied once, so the closing element matches the opening one even if diagnoseOpen
  // changes during the connect.
  ConnectTrace() : on_(vl::diagnoseOpen) {
    if (on_) vl::trace(u"<diag type=\"open\" meth=\"TVlSqlDatabase.DoConnect\">", false);
  }
  ~ConnectTrace() {
    if (on_) vl::trace(u"</diag>", false);
  }
  ConnectTrace(const ConnectTrace&) = delete;
  ConnectTrace& operator=(const ConnectTrace&) = delete;

 private:
  bool on_;
};

// Puts the session's configuration mode back when the connect ends.
class ConfigModeKeeper {
 public:
  // Remembers the mode at construction. Restore may run more than once: DoConnect calls it between
  // two attempts, and the destructor repeats it at the end.
  explicit ConfigModeKeeper(vl::TVlAbsSession* session) : session_(session), mode_(session->ConfigMode()) {}
  ~ConfigModeKeeper() { Restore(); }
  void Restore() { session_->SetConfigMode(mode_); }
  ConfigModeKeeper(const ConfigModeKeeper&) = delete;
  ConfigModeKeeper& operator=(const ConfigModeKeeper&) = delete;

 private:
  vl::TVlAbsSession* session_;
  vl::TConfigMode mode_;
};

// Overwrites a text that held a password before it is freed.
void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  // The empty assembly statement claims to read the memory, which keeps the compiler from dropping
  // the fill as a store nobody uses.
  asm volatile("" : : "r"(text.data()) : "memory");
}

// Looks at the first diagnostic only. An error without entries is not a rejected login, so it
// never leads to a second attempt.
bool LoginRejected(const EVlSqlEngineError& error) {
  if (error.ErrorCount() == 0) return false;
  const int32_t native = error.Errors(0)->NativeError();
  return native == -1903 || native == -1905;
}

}  // namespace

void TVlSqlDatabase::Create(vcl::TComponent* owner) {
  inherited::Create(owner);
  FTables = vcl::New<TSqlTablesInfoCollection>(this);
  FStoredProcs = vcl::New<TSqlStoredProcInfoCollection>(this);
  FODBCPacketSize = 0;
}

void TVlSqlDatabase::Destroy() {
  // Disconnecting clears the catalogues, so it comes before they go.
  Close();
  vcl::Free(FTables);
  FTables = nullptr;
  vcl::Free(FStoredProcs);
  FStoredProcs = nullptr;
  inherited::Destroy();
}

// SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so warnings do not raise. The error is given
// FHandle, so it has to be thrown before that handle is freed.
void TVlSqlDatabase::Check(int16_t odbs_ret_val) {
  if (!SQL_SUCCEEDED(odbs_ret_val)) throw EVlSqlEngineError(this, FHandle, SQL_HANDLE_DBC, odbs_ret_val);
}

void TVlSqlDatabase::SetAliasNameIsConnectionString(bool value) {
  CheckInactive();
  FAliasNameIsConnectionString = value;
}

// The value is used only while connecting, so it may change only while closed. 0 leaves the
// attribute unset.
void TVlSqlDatabase::SetODBCPacketSize(uint16_t value) {
  CheckInactive();
  FODBCPacketSize = value;
}

// Tries to connect at most twice. If the first login is rejected, prompting is allowed for that
// case and the prompt is confirmed, the alias and password are determined again; any other failure
// goes to the caller.
void TVlSqlDatabase::DoConnect() {
  ConnectTrace trace;
  if (FHandle != nullptr) return;
  CheckDatabaseName();
  CheckSessionName(true);
  // The session comes from this package's list (GetSessions).
  auto* session = static_cast<TVlSqlSession*>(FSession);
  // A shared handle ends the connect here, without a login or version check; SetHandle has already
  // set the flags and notified the session.
  if (FHandleShared && OpenFromExistingDB()) return;

  SessionLock lock(session);
  // Declared after the lock and so destroyed before it: the mode is put back while the session is
  // still locked.
  ConfigModeKeeper mode(session);
  // The session's user name only fills a gap; one set on the database itself wins.
  if (FParams->Values(u"USER NAME").empty()) FParams->SetValues(u"USER NAME", vcl::FromAnsi(session->UserName()));
  vcl::AnsiString password;
  std::string base;
  if (FAliasNameIsConnectionString) {
    base = FAliasName.empty() ? FDatabaseName : vcl::ToAnsi(FAliasName);
    // Login parts found in the text go to FParams, where the loop below reads the user name.
    ExtractLoginFromConnectionString(base, FParams);
    CheckDatabaseAlias(password, false, false);
  } else {
    CheckDatabaseAlias(password, true, false);
    const vcl::AnsiString name = FAliasName.empty() ? FDatabaseName : vcl::ToAnsi(FAliasName);
    base = session->LocalSystem() ? LocalConnectionString(name) : RemoteConnectionString(session->ServerName(), name);
  }
  try {
    for (int attempt = 1;; ++attempt) {
      // Starts from `base` each time, so a second attempt does not carry the login of the first.
      // Without a user name neither UID nor PWD is added.
      std::string text = base;
      const vcl::String user = FParams->Values(u"USER NAME");
      if (!user.empty()) {
        AppendAttr(text, "UID", vcl::ToAnsi(user));
        AppendAttr(text, "PWD", password);
      }
      try {
        ConnectOnce(session, text);
        Wipe(text);
        break;
      } catch (const EVlSqlEngineError& error) {
        // The text is wiped before the decision, since the login prompt may stay open for long and
        // a rethrow leaves the method.
        Wipe(text);
        if (!LoginRejected(error) || attempt > 1 || !FLoginPromptOnlyIfNecessary || !LoginPrompt()) throw;
      }
      // The first attempt's session alias is removed and the caller's mode restored, so the next
      // CheckDatabaseAlias starts from the same state as the first.
      if (FSessionAlias) {
        session->InternalDeleteAlias(FDatabaseName, {vl::cfmSession}, false);
        mode.Restore();
      }
      Wipe(password);
      CheckDatabaseAlias(password, !FAliasNameIsConnectionString, true);
    }
  } catch (...) {
    Wipe(password);
    // A failed connect must not leave its temporary alias in the session, and the flag is cleared
    // so that a later disconnect does not look for it.
    if (FSessionAlias) {
      session->InternalDeleteAlias(FDatabaseName, {vl::cfmSession}, false);
      FSessionAlias = false;
    }
    throw;
  }
  Wipe(password);
  SetDatabaseFlags();
  session->DBNotification(vl::dbOpen, this);
}

// Returns with FHandle connected, or throws with FHandle null again; no half-open handle stays
// behind.
void TVlSqlDatabase::ConnectOnce(TVlSqlSession* session, const std::string& text) {
  HourGlass hour_glass(session);
  SQLHANDLE handle = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_DBC, session->Handle(), &handle));
  FHandle = handle;
  bool connected = false;
  try {
    // The cursor library and packet size attributes have to be set before the connection is made.
    Check(SQLSetConnectAttr(FHandle, SQL_ATTR_ODBC_CURSORS, reinterpret_cast<SQLPOINTER>(SQL_CUR_USE_DRIVER),
                            SQL_IS_UINTEGER));
    if (FODBCPacketSize != 0) {
      Check(SQLSetConnectAttr(FHandle, SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(uintptr_t{FODBCPacketSize}),
                              SQL_IS_UINTEGER));
    }
    // The completed string may echo the password: it is not used and is zeroed.
    SQLCHAR completed[1024] = {};
    SQLSMALLINT completed_length = 0;
    const SQLRETURN answer =
        SQLDriverConnect(FHandle, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS,
                         completed, sizeof completed, &completed_length, SQL_DRIVER_NOPROMPT);
    // Zeroed before the answer is checked, because Check may throw and skip anything after it.
    std::fill(std::begin(completed), std::end(completed), SQLCHAR{0});
    asm volatile("" : : "r"(completed) : "memory");
    Check(answer);
    connected = true;
    GetEngineInfo();
    const EngineVersionWords version{FVerMajor, FVerMinor, FVerBuild, FVerSubID};
    // A refused version throws inside the try block, so the handler below disconnects and frees
    // the new connection.
    if (!EngineVersionAccepted(version)) {
      const EngineVersionWords& least = kMinimumEngineVersion;
      vl::VlDatabaseErrorFmt(this, vl::SInvalidEngineVersion,
                             {int32_t(FVerMajor), int32_t(FVerMinor), int32_t(FVerBuild), int32_t(least.major),
                              int32_t(least.minor), int32_t(least.build)});
    }
  } catch (...) {
    // A connected handle cannot be freed: the driver manager would refuse it and keep
    // the server's session.
    if (connected) SQLDisconnect(FHandle);
    SQLFreeHandle(SQL_HANDLE_DBC, FHandle);
    FHandle = nullptr;
    throw;
  }
}

void TVlSqlDatabase::GetEngineInfo() {
  FVerMajor = FVerMinor = FVerBuild = FVerSubID = 0;
  char text[1024] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(FHandle, SQL_DBMS_VER, text, sizeof text, &length))) return;
  // A driver may report the full length of a text it had to cut. A reported 2000 becomes 1023, the
  // most this buffer holds before its NUL, and a negative length becomes 0.
  const size_t used = std::min<size_t>(std::clamp<SQLSMALLINT>(length, 0, sizeof text - 1), sizeof text - 1);
  const EngineVersionWords version = ParseEngineVersion(std::string_view(text, used));
  FVerMajor = version.major;
  FVerMinor = version.minor;
  FVerBuild = version.build;
  FVerSubID = version.sub;
}

vcl::String TVlSqlDatabase::EngineVersion() {
  CheckActive();
  return FormatEngineVersion({FVerMajor, FVerMinor, FVerBuild, FVerSubID});
}

void TVlSqlDatabase::DoDisconnect() {
  if (FHandle == nullptr) return;
  if (FSession != nullptr) {
    // The base removes this database's session alias and may free a shared handle:
    // the session's state, which a connect on another thread reads under this lock.
    SessionLock lock(FSession);
    inherited::DoDisconnect();
  } else {
    inherited::DoDisconnect();
  }
  // Cleared after the base has finished with the connection. The catalogues go too, so the next
  // open reads them afresh.
  FHandle = nullptr;
  FTables->Clear();
  FStoredProcs->Clear();
}

bool TVlSqlDatabase::OpenFromExistingDB() {
  auto* session = static_cast<TVlSqlSession*>(FSession);
  // A null answer makes SetHandle return without setting anything, so FHandle stays null and
  // DoConnect goes on to a connection of its own.
  SetHandle(session->FindDatabaseHandle(FDatabaseName));
  FAcquiredHandle = false;  // closing goes through the session, which keeps a shared handle
  return FHandle != nullptr;
}

// Closes an open connection first, even when `value` is null. A handle is accepted only if another
// TVlSqlDatabase of the same session holds it; otherwise SDatabaseHandleSet is raised.
void TVlSqlDatabase::SetHandle(void* value) {
  if (Connected()) Close();
  if (value == nullptr) return;
  CheckDatabaseName();
  CheckSessionName(true);
  bool owned = false;
  for (int32_t i = 0; i < FSession->DatabaseCount() && !owned; ++i) {
    auto* database = dynamic_cast<TVlSqlDatabase*>(FSession->Databases(i));
    owned = database != nullptr && database != this && database->FHandle == value;
  }
  if (!owned) vl::VlDatabaseError(this, vl::SDatabaseHandleSet);
  FHandle = value;
  SetDatabaseFlags();
  FSession->DBNotification(vl::dbOpen, this);
  FAcquiredHandle = true;
}

void TVlSqlDatabase::StartTransaction() {
  CheckActive();
  if (FIsInTransaction) vl::VlDatabaseError(this, vl::SVlNestedTransactionsNotSupported);
  HourGlass hour_glass(FSession);
  Check(SQLSetConnectAttr(FHandle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
  // Set only after the driver has accepted the switch, so a failure leaves the database outside a
  // transaction.
  FIsInTransaction = true;
}

void TVlSqlDatabase::EndTransaction(vl::TTransEnd trans_end) {
  if (!FIsInTransaction) vl::VlDatabaseError(this, vl::SVlNotInTransaction);
  HourGlass hour_glass(FSession);
  // Everything except teRollback commits. If this fails, the exception leaves FIsInTransaction
  // set, so the transaction can still be ended by another call.
  Check(SQLEndTran(SQL_HANDLE_DBC, FHandle, trans_end == vl::teRollback ? SQL_ROLLBACK : SQL_COMMIT));
  SQLSetConnectAttr(FHandle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  FIsInTransaction = false;
}

// Reads the first diagnostic record of the connection whatever the argument; the buffer holds the
// five characters of a state and a NUL.
vcl::String TVlSqlDatabase::GetSQLState(int32_t) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[254] = {};
  SQLSMALLINT length = 0;
  if (SQLGetDiagRec(SQL_HANDLE_DBC, FHandle, 1, state, &native, message, sizeof message, &length) != SQL_SUCCESS) {
    return {};
  }
  return vcl::FromAnsi(reinterpret_cast<const char*>(state));
}

// The catalogue is read from the server on first use and then kept until FlushSchemaCache or a
// disconnect clears it.
TSqlTablesInfoCollection* TVlSqlDatabase::GetTables() {
  CheckActive();
  if (!FTables->Filled()) {
    HourGlass hour_glass(FSession);
    FTables->SetTables(FHandle);
  }
  return FTables;
}

TSqlStoredProcInfoCollection* TVlSqlDatabase::GetStoredProcs() {
  CheckActive();
  if (!FStoredProcs->Filled()) {
    HourGlass hour_glass(FSession);
    FStoredProcs->SetStoredProcs(FHandle);
  }
  return FStoredProcs;
}

// The name is ignored and the whole table catalogue dropped; the stored procedures stay cached.
void TVlSqlDatabase::FlushSchemaCache(const vcl::String&) {
  if (GetConnected()) FTables->Clear();
}

bool TVlSqlDatabase::IsHandleNull() {
  vl::OpenPathTrace trace(u"TVlSqlDatabase.IsHandleNull");
  return FHandle == nullptr;
}

// An owner that is not a TVlSqlSession, or is null, gives the global VlSqlSession.
vl::TVlAbsSession* TVlSqlDatabase::GetOwnerSession(vcl::TComponent* owner) {
  if (auto* session = dynamic_cast<TVlSqlSession*>(owner)) return session;
  return VlSqlSession;
}

vl::TVlAbsSessionList* TVlSqlDatabase::GetSessions() { return VlSqlSessions; }

vl::TVlAbsSession* TVlSqlDatabase::GetDefaultSession() { return VlSqlSession; }

void TVlSqlDatabase::SetDatabaseFlags() { FSQLBased = true; }

int32_t TVlSqlDatabase::Execute(const vcl::String& sql, vcl::TParams* params, bool, void** cursor,
                                vcl::TDataSet** data_set) {
  // The statement is not traced: it may carry values the trace must not keep.
  TVlQuery* query = vcl::New<TVlQuery>(nullptr);
  int32_t rows = -1;
  try {
    query->SetDatabaseName(DatabaseName());
    query->SetLoadBlobOnOpen(false);
    query->SQL()->SetText(sql);
    if (params != nullptr) query->SetParams(params);
    // Opens a result set only if the caller wants one and the text starts with "select" after
    // leading blanks, in any case: "  SELECT 1" is opened, while a text starting with "with" is
    // executed.
    if (data_set != nullptr && vcl::LowerCase(vcl::TrimLeft(sql)).rfind(u"select", 0) == 0) {
      query->Open();
    } else {
      query->ExecSQL();
    }
    rows = query->RowsAffected();
  } catch (...) {
    vcl::Free(query);
    throw;
  }
  // The query has no owner, so someone must free it: this method if no data set was asked for,
  // otherwise the caller who receives it. The cursor is that query's own handle and is set only in
  // the second case.
  if (data_set == nullptr) {
    vcl::Free(query);
    return rows;
  }
  *data_set = query;
  if (cursor != nullptr) *cursor = query->Handle();
  return rows;
}

}  // namespace vlsql
