/*
 * Implements the database object: it keeps its own copies of the paths and login texts, holds two
 * sessions of its own, and passes table work on to CRealTable and CTables. Prepare copies the
 * login texts from the opening session, sets the paths and makes the sessions. Opening, creating,
 * looking up and deleting tables run under the object's lock, while the operations on views,
 * procedures, users and rights answer fixed statuses. The destructor ends the collections before
 * the files, and the files before the sessions.
 */
#include "recmgr/recmgr_database.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "recmgr/compare_handles.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/system_info.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/handle_table.h"
#include "recmgr/open_databases.h"
#include "recmgr/real_table.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

// The buffer needs room for `chars` characters plus the terminator. Longer text is cut and null
// gives an empty string: with a limit of 20, a text of 25 leaves 20 characters and a terminator at
// out[20].
void copyLimited(char* out, size_t chars, const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  if (length > chars) length = chars;
  if (length) std::memcpy(out, text, length);
  out[length] = '\0';
}

constexpr size_t kTableNameChars = 20;

// Ends a collection: its elements, its list and the object.
void release(CSystem*& collection) {
  // The pointer is taken by reference and cleared, so releasing the same member twice does nothing
  // the second time.
  if (collection) collection->Release();
  collection = nullptr;
}

}  // namespace

CRecmgrDatabase::CRecmgrDatabase(RecordCall& call) : m_call(call) { InitializeCriticalSection(&m_lock); }

CRecmgrDatabase::~CRecmgrDatabase() {
  if (m_tables) {
    // The member is cleared first, so code that looks at m_tables while the collection is being
    // released finds null and not a collection half ended.
    CSystem* tables = m_tables;
    m_tables = nullptr;
    release(tables);
  }
  release(m_views);
  release(m_procedures);
  release(m_users);
  release(m_depend);
  forgetSequences();
  for (RecmgrArray*& list : m_lists) {
    if (list == nullptr) continue;
    // The lists store pointers, so reading an element yields the object's address. The objects are
    // deleted here because destroying a list frees only the storage of the pointers.
    CSystemInfo* element = nullptr;
    for (int32_t i = RecmgrArrayCount(list) - 1; i >= 0; --i)
      if (RecmgrArrayGetAt(list, &element, i) == 0) delete element;
    RecmgrArrayDestroy(list);
    list = nullptr;
  }
  for (CTvrnFile*& file : m_files) {
    if (file == nullptr) continue;
    file->Close();
    delete file;
    file = nullptr;
  }
  if (m_transactionSession) m_transactionSession->EndSession();
  if (m_fileSession) m_fileSession->EndSession();
  if (m_handle) RecmgrHandleRemove(m_handle, RecmgrHandleKind::kDatabase);
  // Unlike a plain memset before the end of an object's life, explicit_bzero is not optimized
  // away, so the login texts do not stay behind in freed memory.
  explicit_bzero(m_databaseUser, sizeof m_databaseUser);
  explicit_bzero(m_databasePassword, sizeof m_databasePassword);
  explicit_bzero(m_loginUser, sizeof m_loginUser);
  explicit_bzero(m_loginPassword, sizeof m_loginPassword);
  DeleteCriticalSection(&m_lock);
}

// The text must not be null. A failed allocation reaches the caller as std::bad_alloc, which
// setPaths turns into a status.
CRecmgrDatabase::Text CRecmgrDatabase::copyText(const char* text) {
  const size_t length = std::strlen(text);
  Text copy(static_cast<char*>(RecmgrAllocate(length + 1)));
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

void CRecmgrDatabase::TakeSession(const CSession& opening) {
  copyLimited(m_databaseUser, kLoginChars, opening.databaseUser());
  copyLimited(m_databasePassword, kLoginChars, opening.databasePassword());
  copyLimited(m_loginUser, kLoginChars, opening.loginUser());
  copyLimited(m_loginPassword, kLoginChars, opening.loginPassword());
  m_formatVersion = opening.fileVersion();
}

int32_t CRecmgrDatabase::setPaths(const char* dictionaryPath, const char* dataPath, const char* name) {
  try {
    // Each copy replaces its member at once, so a failure midway leaves the earlier ones already
    // changed.
    m_dictionaryPath = copyText(dictionaryPath);
    m_dataPath = copyText(dataPath);
    m_name = copyText(name);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}

int32_t CRecmgrDatabase::makeSessions() {
  // Only a missing session is made, so a repeated call keeps the existing ones. If the second
  // fails, the first stays in its member for the destructor to end.
  if (m_transactionSession == nullptr &&
      CSession::Create(nullptr, nullptr, nullptr, 0, &m_transactionSession, m_call) != 0)
    return kRecmgrNoMemory;
  if (m_fileSession == nullptr && CSession::Create(nullptr, nullptr, nullptr, 0, &m_fileSession, m_call) != 0)
    return kRecmgrNoMemory;
  return 0;
}

int32_t CRecmgrDatabase::Prepare(const char* dictionaryPath, const char* name, const CSession& opening) {
  TakeSession(opening);
  if (int32_t status = setPaths(dictionaryPath, "", name)) return status;
  // The marker starts out as the system owner's name, which IsSecured treats as not secured until
  // setSecurityMarker stores another.
  RecmgrSystemOwnerName(m_securityMarker);
  return makeSessions();
}

void CRecmgrDatabase::setSecurityMarker(const char* marker) {
  copyLimited(m_securityMarker, kSystemOwnerNameSize - 1, marker);
  CTvrnFile::TrimRight(m_securityMarker, std::strlen(m_securityMarker));
}

// A name starting with a backslash, or with a colon as its second character, is used as it is;
// others go behind the dictionary path. C:\data and a.dat need 7 + 1 + 5 + 1 = 14 bytes, the
// separator included. The caller owns the result, which is null when memory runs out.
char* CRecmgrDatabase::MakeDataPath(const char* name) const {
  const size_t nameLength = std::strlen(name);
  const bool absolute = name[0] == '\\' || (nameLength > 1 && name[1] == ':');
  const char* directory = absolute || !m_dictionaryPath ? "" : m_dictionaryPath.get();
  const size_t directoryLength = std::strlen(directory);
  const bool separator = directoryLength > 0 && directory[directoryLength - 1] != '\\';
  char* path;
  try {
    path = static_cast<char*>(RecmgrAllocate(directoryLength + separator + nameLength + 1));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  std::memcpy(path, directory, directoryLength);
  if (separator) path[directoryLength] = '\\';
  std::memcpy(path + directoryLength + separator, name, nameLength + 1);
  return path;
}

void CRecmgrDatabase::SetUserName(const char* user) {
  Lock();
  copyLimited(m_userName, kLoginChars, user);
  Unlock();
}

// Takes no lock and returns the member buffer itself, so a later SetUserName changes the text
// behind the pointer. Null stands for no name set.
const char* CRecmgrDatabase::GetUserName() { return m_userName[0] ? m_userName : nullptr; }

// Secured means a marker that is not empty and differs from the system owner's name, ignoring
// case.
bool CRecmgrDatabase::IsSecured() {
  char systemOwner[kSystemOwnerNameSize];
  RecmgrSystemOwnerName(systemOwner);
  return m_securityMarker[0] != '\0' && strcasecmp(m_securityMarker, systemOwner) != 0;
}

int32_t CRecmgrDatabase::Close() {
  RecmgrCloseDatabase(this);
  return 0;
}

// --- The slots whose collections come later answer -1001 with no out values.

int32_t CRecmgrDatabase::securedOnly() { return IsSecured() ? kRecmgrNoTableGiven : kRecmgrNotSecured; }

int32_t CRecmgrDatabase::OpenTable(IRecmgrSession* session, const char* name, intptr_t, int32_t openMode,
                                   IRecmgrRealTable** table) {
  if (!table) return kRecmgrNoHandleSlot;
  *table = nullptr;
  if (!session) return kRecmgrBadSessionHandle;
  CRealTable* opened = nullptr;
  Lock();
  const int32_t status =
      CRealTable::Open(this, static_cast<CSession*>(session), name, openMode, &opened, m_call);
  Unlock();
  // The table is handed out only on success; on the failures after the first check the caller
  // finds null.
  if (status == 0) *table = opened;
  return status;
}

int32_t CRecmgrDatabase::OpenView(const char*, char*, int32_t*, void*, int32_t*) { return kRecmgrNoTableGiven; }

int32_t CRecmgrDatabase::GetProcedureInfo(void*) { return kRecmgrNoTableGiven; }

int32_t CRecmgrDatabase::GetTableDefinition(const char* name, IRecmgrTableInfo** definition) {
  if (!definition) return kRecmgrNoHandleSlot;
  *definition = nullptr;
  if (!m_tables) return RecmgrMapStatus(kEngineNotOpen);
  // Under the lock: the definition's collections are the database's to change.
  Lock();
  CTableInfo* entry = nullptr;
  const int32_t status = m_tables->LoadedTableByName(name, &entry);
  if (status == 0) *definition = entry;
  Unlock();
  // An unknown table is no error here: the answer is 0 with a null definition, so callers must
  // test the pointer as well as the status.
  return status == kRecmgrTableUnknown ? 0 : status;
}

int32_t CRecmgrDatabase::GetTableList(void* cursorInformation) {
  if (!cursorInformation) return kRecmgrNoHandleSlot;
  if (!m_tables) return RecmgrMapStatus(kEngineNotOpen);
  if (int32_t status = CheckCatalogVersion()) return status;
  return CTables::OpenCursor(this, static_cast<RecmgrCursorInformation*>(cursorInformation));
}

int32_t CRecmgrDatabase::AlterTable(IRecmgrSession*, const char*, intptr_t, int32_t, IRecmgrRealTable** table) {
  if (table) *table = nullptr;
  return kRecmgrNoTableGiven;
}

// Neither answer means success: securedOnly just picks which refusal the caller gets, depending on
// IsSecured.
int32_t CRecmgrDatabase::CreateGroup(IRecmgrSession*, const char*) { return securedOnly(); }

int32_t CRecmgrDatabase::CreateProcedure(const char*, const char*) { return kRecmgrNoTableGiven; }

int32_t CRecmgrDatabase::CreateTable(IRecmgrSession* session, const char* name, IRecmgrRealTable** table, int32_t) {
  if (!table) return kRecmgrNoHandleSlot;
  *table = nullptr;
  // Accepts names of 1 to 20 characters, and is checked before the session, so a bad name is
  // reported first when both are wrong.
  if (!name || !*name || std::strlen(name) > kTableNameChars) return kRecmgrBadTableName;
  if (!session) return kRecmgrBadSessionHandle;
  CRealTable* created = nullptr;
  Lock();
  const int32_t status = CRealTable::OpenForCreation(this, static_cast<CSession*>(session), name, &created, m_call);
  Unlock();
  if (status == 0) *table = created;
  return status;
}

int32_t CRecmgrDatabase::CreateUser(IRecmgrSession*, const char*, const char*, const char*) { return securedOnly(); }

int32_t CRecmgrDatabase::CreateView(const char*, const char*, const void*, int32_t) { return kRecmgrNoTableGiven; }

int32_t CRecmgrDatabase::DropGroup(IRecmgrSession*, const char*) { return securedOnly(); }

int32_t CRecmgrDatabase::DeleteProcedure(const char*) { return kRecmgrNoTableGiven; }

int32_t CRecmgrDatabase::DeleteTable(IRecmgrSession* session, const char* name, int32_t) {
  if (!m_tables) return RecmgrMapStatus(kEngineNotOpen);
  Lock();
  // The user name is read within the lock that SetUserName takes, so it cannot change during the
  // drop. It is null when none was set.
  const int32_t status = m_tables->DropTable(static_cast<CSession*>(session), name, true, GetUserName());
  Unlock();
  return status;
}

int32_t CRecmgrDatabase::DeleteTrigger(IRecmgrSession*, const char*) { return kRecmgrNoTableGiven; }

int32_t CRecmgrDatabase::DropUser(IRecmgrSession*, const char*) { return securedOnly(); }

int32_t CRecmgrDatabase::DeleteView(const char*) { return kRecmgrNoTableGiven; }

int32_t CRecmgrDatabase::GrantRights(IRecmgrSession*, IRecmgrRealTable*, uint32_t, const char*, int32_t) {
  return securedOnly();
}

// Unlike GrantRights, the answer does not depend on whether the database is secured.
int32_t CRecmgrDatabase::RevokeRights(IRecmgrSession*, IRecmgrRealTable*, uint32_t, const char*, int32_t) {
  return kRecmgrNoTableGiven;
}

int32_t CRecmgrDatabase::SetSecurity(IRecmgrSession*, const char*) { return kRecmgrNoTableGiven; }

int32_t CRecmgrDatabase::GetTableNames(char** names, uint16_t* count) {
  char* listed = nullptr;
  // Without a table collection the list stays null and the count 0, and the call still answers 0.
  const uint16_t n = m_tables ? m_tables->ListNames(&listed) : 0;
  // The list passes to the caller when it is asked for; otherwise it is released here, so asking
  // only for the count leaks nothing.
  if (names)
    *names = listed;
  else
    RecmgrRelease(listed);
  if (count) *count = n;
  return 0;
}
