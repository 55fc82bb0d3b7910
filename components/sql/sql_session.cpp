/*
 * Runs an ODBC environment and the connections that depend on it. Starting a session allocates the
 * environment and stopping it first gets rid of the databases, then frees the environment; ODBC
 * return codes go through Check, which turns failures into exceptions. Databases of the same name
 * may share one connection, and the last of them to close disconnects it. The session list must
 * have made the lock before a session is started or locked, because both use it without testing
 * for null. The catalogue listings open a database, copy names from its collections and close it
 * again.
 */
#include "components/sql/sql_session.h"

#include <mutex>

#include "components/core/db_errors.h"
#include "components/core/pattern.h"
#include "components/core/vlconst.h"
#include "components/sql/sql_database.h"
#include "components/sql/session_guards.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sqlmisc_catalogues.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/classes/strings.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace vlsql {

TVlSqlSessionList* VlSqlSessions = nullptr;
TVlSqlSession* VlSqlSession = nullptr;

namespace {

// The package's session lock, made and freed by the session list.
std::recursive_mutex* session_lock = nullptr;

// Compares without regard to case, so "Sales" and "SALES" name the same database and can share a
// connection.
bool SameName(const vcl::AnsiString& a, const vcl::AnsiString& b) {
  return vcl::SameText(vcl::FromAnsi(a), vcl::FromAnsi(b));
}

}  // namespace

// A repeated call keeps the existing lock, which a thread may be holding.
void TVlSqlSessionList::InitCriticalSection() {
  if (session_lock == nullptr) session_lock = new std::recursive_mutex;
}

// No thread may hold the lock at this point. The pointer is reset so that InitCriticalSection can
// make a new one.
void TVlSqlSessionList::DestroyCriticalSection() {
  delete session_lock;
  session_lock = nullptr;
}

vl::TVlAbsSession* TVlSqlSessionList::GetDefaultSession() { return VlSqlSession; }

vl::TVlAbsSession* TVlSqlSessionList::CreateSession() { return vcl::New<TVlSqlSession>(nullptr); }

void TVlSqlSession::Create(vcl::TComponent* owner) {
  inherited::Create(owner);
  FHandle = nullptr;
}

void* TVlSqlSession::Handle() {
  if (FHandle == nullptr) SetActive(true);
  return FHandle;
}

// Call it directly after the ODBC call it checks: the next call on the environment replaces the
// diagnostic records that the exception reads.
void TVlSqlSession::Check(int16_t odbs_ret_val) {
  if (!SQL_SUCCEEDED(odbs_ret_val)) throw EVlSqlEngineError(this, FHandle, SQL_HANDLE_ENV, odbs_ret_val);
}

void TVlSqlSession::CheckInstaller(bool succeeded) {
  if (!succeeded) throw EVlSqlInstallerEngineError(this);
}

void* TVlSqlSession::FindDatabaseHandle(const vcl::AnsiString& database_name) {
  for (int32_t i = 0; i < DatabaseCount(); ++i) {
    auto* database = dynamic_cast<TVlSqlDatabase*>(Databases(i));
    if (database != nullptr && database->Handle() != nullptr && database->HandleShared() &&
        SameName(database->DatabaseName(), database_name)) {
      return database->Handle();
    }
  }
  return nullptr;
}

void TVlSqlSession::CloseDatabaseHandle(vl::TVlAbsDatabase* database) {
  for (int32_t i = 0; i < DatabaseCount(); ++i) {
    auto* other = dynamic_cast<TVlSqlDatabase*>(Databases(i));
    // The name first: another thread's database of another name may be connecting.
    if (other != nullptr && other != database && SameName(other->DatabaseName(), database->DatabaseName()) &&
        other->Handle() != nullptr) {
      return;  // shared: the other database still uses it
    }
  }
  auto* sql_database = dynamic_cast<TVlSqlDatabase*>(database);
  if (sql_database == nullptr || sql_database->FHandle == nullptr) return;
  HourGlass hour_glass(this);
  // ODBC requires the disconnect before the handle is freed. If either call fails, Check raises
  // and FHandle keeps its value, so the database still counts as connected.
  sql_database->Check(SQLDisconnect(sql_database->FHandle));
  sql_database->Check(SQLFreeHandle(SQL_HANDLE_DBC, sql_database->FHandle));
  sql_database->FHandle = nullptr;
}

void TVlSqlSession::GetSessionParams(vcl::TStrings* list) { list->Add(u"ArrayFetchOn=True"); }

void TVlSqlSession::LockSession() {
  // The nesting is the holding thread's: another thread waits for the lock even while
  // this session's count is up.
  if (FLockOwner.load() == std::this_thread::get_id()) {
    // Only the count grows here. Two LockSession calls take the mutex once and leave the count at
    // 2, and the second UnlockSession releases it.
    ++FLockCount;
    return;
  }
  session_lock->lock();
  // Set only after the mutex is held, so a waiting thread is not taken for the owner.
  FLockOwner = std::this_thread::get_id();
  FLockCount = 1;
}

void TVlSqlSession::UnlockSession() {
  // An unlock without its lock leaves the count alone: it must not free a lock that
  // this session does not hold.
  if (FLockOwner.load() != std::this_thread::get_id() || FLockCount <= 0) return;
  if (--FLockCount == 0) {
    // Cleared before the mutex is released. Afterwards another thread may already have stored its
    // own id, which a late reset would wipe out.
    FLockOwner = std::thread::id();
    session_lock->unlock();
  }
}

bool TVlSqlSession::IsValidDataSet(vcl::TComponent*) {
  // The SQL dataset comes with the package's datasets; until then no component is one.
  return false;
}

bool TVlSqlSession::IsValidDatabase(vcl::TComponent* component) {
  return dynamic_cast<TVlSqlDatabase*>(component) != nullptr;
}

vl::TVlAbsDatabase* TVlSqlSession::CreateDatabase(vl::TVlAbsSession* owner) { return vcl::New<TVlSqlDatabase>(owner); }

vl::TVlAbsSessionList* TVlSqlSession::GetSessions() { return VlSqlSessions; }

vl::TVlAbsSession* TVlSqlSession::GetDefaultSession() { return VlSqlSession; }

void TVlSqlSession::StartSession(bool activate) {
  inherited::StartSession(activate);
  // The lock is recursive, so code called from here on the same thread, such as the OnStartup
  // handler, can lock the session again.
  std::lock_guard held(*session_lock);
  if (activate) {
    // Runs before the name is tested, which lets the handler still supply a session name.
    if (OnStartup.Assigned()) OnStartup(this);
    if (SessionName().empty()) vl::VlDatabaseError(this, vl::SSessionNameMissing);
    FConfigMode = {vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession};
    SQLHANDLE handle = SQL_NULL_HANDLE;
    const SQLRETURN allocated = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle);
    if (!SQL_SUCCEEDED(allocated)) Check(allocated);  // FHandle is still null
    FHandle = handle;
    // ODBC demands the version before a connection handle can be allocated from this environment.
    Check(SQLSetEnvAttr(FHandle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER));
    return;
  }
  // Goes from the end down, so that the lower indices stay valid when a freed database drops out
  // of the list.
  for (int32_t i = DatabaseCount() - 1; i >= 0; --i) {
    vl::TVlAbsDatabase* database = Databases(i);
    if (database->Temporary()) {
      vcl::Free(database);
    } else {
      database->Close();
    }
  }
  if (FHandle != nullptr) {
    // The databases had to go first: ODBC refuses to free an environment that still has connection
    // handles.
    Check(SQLFreeHandle(SQL_HANDLE_ENV, FHandle));
    FHandle = nullptr;
  }
}

namespace {

// Opens the database for a catalogue listing and closes it again, with the list
// cleared inside an update bracket, however the listing ends.
template <class Body>
void ListCatalogue(TVlSqlSession* session, const vcl::AnsiString& database_name, vcl::TStrings* list, Body&& body) {
  list->BeginUpdate();
  try {
    list->Clear();
    // Stands outside the inner try, because a failed open leaves no database to close. The list is
    // then already empty.
    auto* database = static_cast<TVlSqlDatabase*>(session->OpenDatabase(database_name));
    try {
      body(database);
    } catch (...) {
      session->CloseDatabase(database);
      throw;
    }
    // Also outside the inner try, so a close that raises is not attempted a second time; the outer
    // handler still ends the update.
    session->CloseDatabase(database);
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

}  // namespace

void TVlSqlSession::GetTableNames(const vcl::AnsiString& database_name, const vcl::AnsiString& pattern, bool,
                                  bool system_tables, vcl::TStrings* list) {
  const vcl::String mask = vcl::FromAnsi(pattern);
  ListCatalogue(this, database_name, list, [&](TVlSqlDatabase* database) {
    TSqlTablesInfoCollection* tables = database->Tables();
    for (int32_t i = 0; i < tables->Count(); ++i) {
      const vcl::AnsiString& name = tables->GetItem(i)->TableName;
      // Without `system_tables`, a dollar sign anywhere in the name is enough to leave the table
      // out, before the pattern is looked at.
      if (!system_tables && name.find('$') != vcl::AnsiString::npos) continue;
      const vcl::String text = vcl::FromAnsi(name);
      if (vl::IsConfirm(mask, text)) list->Add(text);
    }
  });
}

void TVlSqlSession::GetStoredProcNames(const vcl::AnsiString& database_name, vcl::TStrings* list) {
  ListCatalogue(this, database_name, list, [&](TVlSqlDatabase* database) {
    TSqlStoredProcInfoCollection* procs = database->StoredProcs();
    // The names are copied into the list here, while the database is still open; ListCatalogue
    // closes it as soon as this returns.
    for (int32_t i = 0; i < procs->Count(); ++i) list->Add(vcl::FromAnsi(procs->GetItem(i)->ProcName));
  });
}

}  // namespace vlsql
