/*
 * Opens a table of a database, existing or about to be created, and answers for its record count,
 * columns, indexes and row positions. Both ways in make the object, find or make its dictionary
 * entry, hold that entry and add a handle last; a failure on the way goes through Close(), which
 * also deletes the object. The data file is opened only when first needed, and a non-empty
 * m_record is the sign that it is open. A table made for creation is written to the dictionary
 * only when it is closed.
 */
#include "recmgr/real_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/handle_table.h"
#include "recmgr/open_databases.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/rights_check_points.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

// Compared with the status after RecmgrFileStatus has mapped it, not with the engine's own.
constexpr int32_t kRecmgrFileNotFound = -4987;
// The modes are negative numbers kept in an unsigned byte: -4 is 252, -2 is 254 and -18 is 238.
constexpr uint8_t kModeExclusive = uint8_t(-4);
constexpr uint8_t kModeShared = uint8_t(-2);
constexpr uint8_t kModeSharedNoWait = uint8_t(-18);
constexpr const char* kDataFileExtension = ".vkd";
constexpr const char* kAccessTableName = "mSysConf";

// Statuses of a data directory without the file: try the next one.
bool notInDirectory(int32_t status) { return status == 11 || status == kEngineFileNotFound || status == 35; }

// The first test also covers the empty text, whose second character must not be read. "C:file"
// counts as absolute too, as only the colon is looked at.
bool absoluteLocation(const char* location) {
  return location[0] == '\\' || (location[0] != '\0' && location[1] == ':');
}

}  // namespace

// Skips two characters and compares the text up to the next backslash, ignoring case: "\\SRV1\db"
// gives "SRV1". A drive path such as "C:\db" leaves an empty name and so answers false.
bool RecmgrOpensByDatabase(const char* dictionaryPath, const char* serverName) {
  if (dictionaryPath == nullptr || serverName == nullptr || std::strlen(dictionaryPath) < 2) return false;
  std::string server(dictionaryPath + 2);
  server.resize(std::min(server.size(), server.find('\\')));
  return !server.empty() && strcasecmp(server.c_str(), serverName) == 0;
}

// Takes a hold on the database that the destructor gives back, so the database outlasts the table.
CRealTable::CRealTable(CRecmgrDatabase* database, CSession* session, RecordCall& call)
    : CTable(kRecmgrKindOpenTable, database), m_database(database), m_session(session), m_file(call) {
  m_file.Init(session->clientRecord());
  RecmgrHoldDatabase(database);
}

CRealTable::~CRealTable() {
  // A table that failed before it got its handle has 0 here and nothing to remove.
  if (m_tableHandle) RecmgrHandleRemove(m_tableHandle, RecmgrHandleKind::kTable);
  RecmgrReleaseDatabase(m_database);
}

// Runs before the lookup, so asking for the name is enough to switch the session, even if the
// table does not exist.
void CRealTable::noteAccessTable(const char* name) {
  if (name && strcasecmp(name, kAccessTableName) == 0 && m_session->msAccessCompatible())
    m_session->setAccessCompatibility();
}

// A name not found at first may have been added since the entries were loaded, so the entry is
// synchronised and looked up once more. On success the table has one hold on the entry, which
// Close() releases.
int32_t CRealTable::lookUp(const char* name) {
  CTables* tables = m_database->GetTables();
  if (tables == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  CTableInfo* entry = nullptr;
  int32_t status = tables->LoadedTableByName(name, &entry);
  if (status != 0) {
    m_database->SyncTableEntry(name);
    status = tables->LoadedTableByName(name, &entry);
  }
  if (status != 0) return status;
  entry->Hold();
  m_entry = entry;
  return 0;
}

int32_t CRealTable::Open(CRecmgrDatabase* database, CSession* session, const char* name, int32_t openFlags,
                         CRealTable** table, RecordCall& call) {
  *table = nullptr;
  // Declared outside the try so that the handler can close a half-made table; it is still null
  // when the allocation of the object itself failed.
  CRealTable* made = nullptr;
  try {
    made = new CRealTable(database, session, call);
    made->m_openFlags = openFlags;
    made->noteAccessTable(name);
    if (const int32_t status = made->lookUp(name)) {
      made->Close();
      return status;
    }
    // The cast fixes which base pointer the handle stands for; code that finds the handle has to
    // cast back to the same type.
    made->m_tableHandle = RecmgrHandleAdd(RecmgrHandleKind::kTable, static_cast<IRecmgrRealTable*>(made));
  } catch (const std::bad_alloc&) {
    if (made) made->Close();
    return kRecmgrNoMemory;
  }
  *table = made;
  return 0;
}

int32_t CRealTable::OpenForCreation(CRecmgrDatabase* database, CSession* session, const char* name,
                                    CRealTable** table, RecordCall& call) {
  *table = nullptr;
  if (name == nullptr || *name == '\0' || std::strlen(name) > CTableInfo::kNameChars) return kRecmgrBadTableName;
  CTables* tables = database->GetTables();
  if (tables == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  CRealTable* made = nullptr;
  try {
    made = new CRealTable(database, session, call);
    // Checked while m_entry is still null, so a refused user leaves no entry behind and Close()
    // only discards the object.
    if (int32_t status = RecmgrCheckDatabaseRight(session, database, kRightCreateTable, database->GetUserName())) {
      made->Close();
      return status;
    }
    // From here on Close() treats a held entry as new: it writes it or takes it off the list.
    made->m_state = State::Created;
    CTableInfo* entry = nullptr;
    if (const int32_t status = tables->NewEntry(name, &entry)) {
      made->Close();
      return status;
    }
    entry->Hold();
    made->m_entry = entry;
    // A relative location, "orders" becoming "orders.vkd", so opening the file later searches the
    // data directories for it.
    entry->setLocation((std::string(name) + kDataFileExtension).c_str());
    entry->setCreateDataFile(made->m_keepData);
    if (const int32_t status = entry->LoadDefinition()) {
      made->Close();
      return status;
    }
    made->m_tableHandle = RecmgrHandleAdd(RecmgrHandleKind::kTable, static_cast<IRecmgrRealTable*>(made));
  } catch (const std::bad_alloc&) {
    if (made) made->Close();
    return kRecmgrNoMemory;
  }
  *table = made;
  return 0;
}

// Deletes the object, so the caller must not use the table afterwards, whatever the status. A new
// table with no columns is dropped and still answers 0; one that fails to be written is dropped
// too and answers that failure.
int32_t CRealTable::Close() {
  int32_t status = 0;
  if (m_entry && m_state == State::Created) {
    const bool written = m_entry->ColumnCount() > 0 && (status = m_entry->CreateTable(m_session)) == 0;
    // A written entry is listed and the list keeps it; any other goes with its last hold.
    if (!written) m_entry->Unlist();
  }
  if (!m_record.empty()) m_file.Close();
  m_record.clear();
  m_positioned = false;
  // The entry is released after its last use above; the handle and the hold on the database follow
  // in the destructor.
  if (m_entry) m_entry->ReleaseHold();
  delete this;
  return status;
}

void CRealTable::setOwnerName(const char* name) {
  // Clearing first leaves nothing of a longer earlier name behind; a null name just clears the
  // owner.
  std::memset(m_ownerName, 0, sizeof m_ownerName);
  if (name) std::strncpy(m_ownerName, name, kOwnerChars);
}

uint16_t CRealTable::recordLength() const { return uint16_t(m_entry->recordLength()); }

// The first rule that applies wins: the exclusive flag, then a mode set on the session, then the
// access mode, and 0 if none does.
uint8_t CRealTable::dataFileMode() const {
  if (m_openFlags & kOpenExclusive) return kModeExclusive;
  if (m_session->openMode() != 0) return uint8_t(m_session->openMode());
  if (m_openFlags & kOpenByAccessMode)
    return m_session->accessMode() == CSession::kAccessModeShared ? kModeShared : kModeSharedNoWait;
  return 0;
}

int32_t CRealTable::openAt(const char* path, bool byDatabase) {
  char owner[kOwnerChars + 1] = {};
  if (m_ownerFromFile) {
    uint8_t version = 0;
    // Returned like a failed open, so a directory without the file is passed over by the search in
    // OpenDataFile().
    if (const int32_t status = m_file.QueryFile(path, owner, &version)) return status;
  } else {
    std::memcpy(owner, m_ownerName, kOwnerChars);
  }
  const uint8_t mode = dataFileMode();
  if (!byDatabase) return m_file.OpenPath(nullptr, path, "", "", mode, owner);
  return m_file.Open(m_database->GetName(), path, m_session->databaseUser(), m_session->databasePassword(),
                     m_session->loginUser(), m_session->loginPassword(), mode, owner);
}

// Does nothing when the file is already open, so methods that need it can call it freely.
int32_t CRealTable::OpenDataFile() {
  if (!m_record.empty()) return 0;
  const char* location = m_entry->location();
  int32_t status = kEngineFileNotFound;
  if (absoluteLocation(location)) {
    status = openAt(location, false);
  } else {
    const bool byDatabase = RecmgrOpensByDatabase(m_database->GetDictionaryPath(), m_database->serverName());
    const std::string directories = m_database->GetDataPath() ? m_database->GetDataPath() : "";
    // Tries the directories in order: with "D1;D2" first "D1\t.vkd", then "D2\t.vkd", after which
    // at is 6, past the length of 5, and the loop ends.
    for (size_t at = 0; at <= directories.size();) {
      size_t end = directories.find(';', at);
      if (end == std::string::npos) end = directories.size();
      const std::string path = directories.substr(at, end - at) + "\\" + location;
      status = openAt(path.c_str(), byDatabase);
      // Success and failures other than a missing file both end the search, so a file that is
      // there but cannot be opened is not replaced by one from a later directory.
      if (!notInDirectory(status)) break;
      at = end + 1;
    }
  }
  const int32_t mapped = RecmgrFileStatus(status);
  if (mapped != 0) {
    m_positioned = false;
    if (mapped != kRecmgrFileNotFound) return mapped;
    // The dictionary named a file that is in none of the places tried, so the entry is brought up
    // to date and the caller is told that the table is unknown.
    m_database->SyncTableEntry(m_entry->name());
    return kRecmgrTableUnknown;
  }
  uint8_t* statistics = nullptr;
  if (const int32_t stat = m_file.Stat(&statistics)) {
    // m_record is still empty here, so Close() would take the file for closed and leave it open.
    m_file.Close();
    return RecmgrFileStatus(stat);
  }
  m_fileVersion = statistics[5];
  // At least 4 bytes, even for a record length of 0, because an empty buffer would mean that the
  // file is closed.
  m_record.assign(std::max<size_t>(recordLength(), 4), 0);
  m_positioned = false;
  return 0;
}

int32_t CRealTable::GetCount() {
  OpenDataFile();
  int32_t count = 0;
  // A failed count reads as 0, the same as an empty table; GetInfo() therefore opens the file
  // itself first to report the status.
  return statCount(&count) == 0 ? count : 0;
}

int32_t CRealTable::GetInfo(void* record) {
  if (const int32_t status = OpenDataFile()) return status;
  const int32_t count = GetCount();
  // Writes bytes 4 to 7 only, so the caller's record needs at least 8 bytes; the copy works at any
  // alignment.
  std::memcpy(static_cast<uint8_t*>(record) + 4, &count, sizeof count);
  return 0;
}

int32_t CRealTable::GetColumnInfo(void* cursorInformation) {
  if (cursorInformation == nullptr) return kRecmgrNoHandleSlot;
  return CColumns::OpenCursor(m_entry, m_session, static_cast<RecmgrCursorInformation*>(cursorInformation));
}

int32_t CRealTable::GetIndexInfo(const char* indexName, void* cursorInformation) {
  if (cursorInformation == nullptr) return kRecmgrNoHandleSlot;
  return CIndexes::OpenCursor(m_entry, m_session, indexName, static_cast<RecmgrCursorInformation*>(cursorInformation));
}

// A live column handle is not enough, since it may belong to another table; the column must also
// be in this entry's collection.
CColumnInfo* CRealTable::ResolveColumn(uint32_t handle, int32_t* status) {
  auto* column = static_cast<CColumnInfo*>(RecmgrHandleFind(handle, RecmgrHandleKind::kColumn));
  CColumns* columns = m_entry->columnsCollection();
  if (column == nullptr || columns == nullptr || columns->IndexOf(column) < 0) {
    *status = kRecmgrBadColumnId;
    return nullptr;
  }
  *status = 0;
  return column;
}

// The map is made at the first deletion, so tables that never delete carry none. The position is 8
// bytes, the tag first and then the place, copied out because it may be unaligned.
int32_t CRealTable::NoteDeleted(const uint8_t* position) {
  if (!m_bookmarks) {
    try {
      m_bookmarks.reset(new CBookmarkMap);
    } catch (const std::bad_alloc&) {
      return kRecmgrNoMemory;
    }
  }
  uint32_t tag, at;
  std::memcpy(&tag, position, 4);
  std::memcpy(&at, position + 4, 4);
  return m_bookmarks->EnterDelete({tag, at});
}

int32_t CRealTable::NoteInserted(uint32_t position) {
  if (!m_bookmarks) return 0;  // nothing deleted through this table
  uint32_t tag = 0;
  // The tag handed back is not passed on; the caller gets only the status.
  return m_bookmarks->EnterInsert(position, &tag);
}
