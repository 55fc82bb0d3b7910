/*
 * Keeps a database's list of tables in step with the rows of file.ddf and changes those rows when
 * a table is added, renamed, moved or dropped. Open must succeed first; Load then walks the rows
 * and lists an entry for each new name. Lookups answer from that list and load or refresh the
 * entry before the caller uses it. A cursor is a second object over the same list, stepped with
 * Move and read with RetrieveColumn. A drop runs in a transaction and touches the list only after
 * the commit.
 */
#include "recmgr/dict/tables.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "recmgr/dict/column_values.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/open_databases.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/rights_check_points.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

// An offset into the file statistics; the ones that follow are offsets into an X$File row, where
// the id takes bytes 0 and 1, the name 2 to 21, the location 22 to 85, and the counter 95 and 96.
constexpr size_t kStatVersionAt = 5;
constexpr size_t kNameAt = 2;
constexpr size_t kFlagsAt = 86;
constexpr size_t kCounterAt = 95;
constexpr int32_t kEntryExists = -1303;

// The catalogue's own row: "X$File" over the 20 padded characters, any case, flag 0x10.
bool isCatalogueRow(const uint8_t* row, size_t length) {
  // The length goes first: a row under 97 bytes has no complete counter to read.
  if (length < kCounterAt + 2 || (row[kFlagsAt] & kXFileDictionaryTable) == 0) return false;
  return strncasecmp(reinterpret_cast<const char*>(row + kNameAt), "X$File              ",
                     CTableInfo::kNameChars) == 0;
}

}  // namespace

// Hands the base the database's own list and file slots, so all objects made for one database,
// cursors included, work on the same list and the same open file.
CTables::CTables(CRecmgrDatabase* database)
    : CSystem(kRecmgrKindTableList, database, &database->listSlot(DatabaseList::Tables),
              &database->fileSlot(DictionaryFile::File)) {}

int32_t CTables::Open() {
  if (int32_t status = OpenDdf("file.ddf")) return status;
  uint8_t* statistics = nullptr;
  if (int32_t status = RecmgrFileStatus(file()->Stat(&statistics))) return status;
  database()->setFormatVersion(statistics[kStatVersionAt]);
  return 0;
}

// Passes each row to the visitor and stops at its first nonzero answer, which becomes the result;
// reaching the end of the file is success.
int32_t CTables::WalkRows(const RowVisitor& each) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(3);
  uint8_t row[kXFileRowSize];
  for (bool first = true;; first = false) {
    // Cleared before each step, so that a short row is followed by zeros and not by the tail of
    // the one before.
    std::memset(row, 0, sizeof row);
    // Step first, not step next from wherever the last read of the shared file left it.
    const int32_t status = first ? ddf->StepFirst(row, uint16_t(sizeof row), 0)
                                 : ddf->StepNext(row, uint16_t(sizeof row), 0);
    if (status == kEngineEndOfFile) return 0;
    if (status != 0 && status != kEngineDataBufferShort) return RecmgrFileStatus(status);
    // A row longer than the buffer is still visited, cut to the buffer's size; a shorter one is
    // passed with its real length.
    const size_t length = status == 0 && ddf->dataLength() < sizeof row ? ddf->dataLength() : sizeof row;
    if (int32_t answer = each(row, length)) return answer;
  }
}

// Takes the catalogue counter from the first matching row only. A name already listed counts as
// success, so a repeated Load adds new tables and leaves existing entries untouched.
int32_t CTables::Load() {
  bool counterSeen = false;
  return WalkRows([&](const uint8_t* row, size_t length) -> int32_t {
    if (!counterSeen && isCatalogueRow(row, length)) {
      counterSeen = true;
      database()->Lock();
      database()->setCatalogueCounter(uint16_t(row[kCounterAt] | row[kCounterAt + 1] << 8));
      database()->Unlock();
    }
    const int32_t status = AddFromRow(row, length);
    return status == kEntryExists ? 0 : status;
  });
}

int32_t CTables::AddFromRow(const uint8_t* row, size_t length) {
  // Owns the entry until the list has accepted it, so a duplicate name or a failed add frees it.
  std::unique_ptr<CTableInfo> entry;
  try {
    entry.reset(CTableInfo::FromRow(database(), row, length));
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  if (FindByName(entry->name()) != nullptr) return kEntryExists;
  if (int32_t status = RecmgrAddElement(list(), entry.get())) return status;
  entry.release();
  return 0;
}

bool CTables::TakeOut(CTableInfo* entry) {
  RecmgrArray* entries = list();
  CSystemInfo* element = entry;
  // Finding and removing share one lock; otherwise another removal in between could shift the
  // index onto a different entry.
  RecmgrArrayLock(entries);
  int32_t at = 0;
  const bool found = RecmgrArrayFind(entries, &element, &at) == 0;
  if (found) RecmgrArrayRemoveAt(entries, at);
  RecmgrArrayUnlock(entries);
  return found;
}

void CTables::RemoveEntry(CTableInfo* entry) {
  // If two callers remove the same entry, only the one that finds it in the list goes on to
  // Unlist.
  if (TakeOut(entry)) entry->Unlist();
}

namespace {

constexpr size_t kLocationAt = 22;
constexpr uint8_t kKeyName = 1;
constexpr size_t kNameSlot = CTableInfo::kNameChars + 1;

bool fitsName(const char* name) { return name && *name && std::strlen(name) <= CTableInfo::kNameChars; }

// Takes no lock itself: callers hold the list lock for as long as they use the pointer. An index
// outside the list gives null.
CTableInfo* entryAt(RecmgrArray* list, int32_t index) {
  CSystemInfo* element = nullptr;
  return RecmgrArrayGetAt(list, &element, index) == 0 ? static_cast<CTableInfo*>(element) : nullptr;
}

}  // namespace

// A cursor keeps the database alive until its destructor gives the hold back. Objects from the
// other constructor take no hold.
CTables::CTables(CRecmgrDatabase* database, bool cursor) : CTables(database) {
  m_cursor = cursor;
  if (m_cursor) RecmgrHoldDatabase(database);
}

CTables::~CTables() {
  // The last use of a closed database destroys it; nothing of it is read after this.
  if (m_cursor) RecmgrReleaseDatabase(database());
}

int32_t CTables::OpenCursor(CRecmgrDatabase* database, RecmgrCursorInformation* record) {
  CTables* cursor = nullptr;
  try {
    cursor = new CTables(database, true);
    record->handle = int32_t(cursor->TakeHandle());
  } catch (const std::bad_alloc&) {
    // When TakeHandle throws, the cursor already exists and holds the database, so it has to be
    // closed here.
    if (cursor) cursor->Close();
    return kRecmgrNoMemory;
  }
  // Columns 9 and 11 to 14 are the ones RetrieveColumn can answer.
  record->first = 9;
  for (int32_t i = 0; i < 4; ++i) record->columns[i] = 11 + i;
  return 0;
}

// m_position counts from 1, with 0 meaning before the first entry. With three tables, the moves
// after a restart give 1, 2 and 3; the fourth sets m_inViews, and the cursor then stays at the end
// until the next restart, even if a table is added. A restart also steps, so it lands on the first
// entry.
int32_t CTables::Move(uint32_t code, intptr_t, intptr_t) {
  if (code == kRecmgrMoveRestart) {
    m_position = 0;
    m_inViews = false;
  }
  if (!m_inViews) {
    RecmgrListLock lock(list());
    if (m_position < GetCount()) {
      ++m_position;
      return 0;
    }
    m_inViews = true;
  }
  // The views follow the tables; a database has none listed yet.
  return kRecmgrNoFurtherEntry;
}

// Copies the values out under the list lock, so RetrieveColumn can use them after the entry has
// gone. If the list has shrunk below the cursor's position, the answer is false.
bool CTables::currentEntry(char* name, uint32_t* recordCount, uint32_t* flags) {
  if (m_inViews || m_position < 1) return false;
  RecmgrArray* entries = list();
  RecmgrListLock lock(entries);
  const CTableInfo* entry = entries ? entryAt(entries, m_position - 1) : nullptr;
  if (entry == nullptr) return false;
  std::memcpy(name, entry->name(), kNameSlot);
  *recordCount = entry->recordCount();
  *flags = entry->tableFlags();
  return true;
}

int32_t CTables::RetrieveColumn(int32_t column, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                                intptr_t) {
  char name[kNameSlot];
  uint32_t recordCount = 0, flags = 0;
  if (!currentEntry(name, &recordCount, &flags)) return kRecmgrNoFurtherEntry;
  switch (column) {
    case 9: return RecmgrRetrieveText(name, buffer, bufferLength, returnedLength);
    case 11: return RecmgrRetrieveNumber(1, buffer, bufferLength, returnedLength);
    case 12: return RecmgrRetrieveNumber(int32_t(recordCount), buffer, bufferLength, returnedLength);
    case 13: return RecmgrRetrieveNumber(0, buffer, bufferLength, returnedLength);
    case 14: return RecmgrRetrieveNumber(int32_t(flags), buffer, bufferLength, returnedLength);
    // Other column numbers answer 0 and leave the buffer as it was.
    default: return 0;
  }
}

// The new entry is not listed yet and belongs to the caller. On a refusal or lack of memory *entry
// stays null.
int32_t CTables::NewEntry(const char* name, CTableInfo** entry) {
  *entry = nullptr;
  if (!fitsName(name)) return kRecmgrBadTableName;
  if (FindByName(name) != nullptr) return kEntryExists;
  try {
    *entry = new CTableInfo(database(), name);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}

int32_t CTables::LoadedTableByName(const char* name, CTableInfo** entry) {
  *entry = name ? static_cast<CTableInfo*>(FindByName(name)) : nullptr;
  if (*entry == nullptr) return kRecmgrTableUnknown;
  // A failed load still leaves *entry pointing at the listed entry, so callers must go by the
  // status, not by the pointer.
  return (*entry)->LoadOrRefresh();
}

int32_t CTables::LoadedTableById(uint16_t id, CTableInfo** entry) {
  *entry = static_cast<CTableInfo*>(FindById(id));
  if (*entry == nullptr) return kRecmgrTableUnknown;
  return (*entry)->LoadOrRefresh();
}

int32_t CTables::InsertTableRow(CTableInfo* entry) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  // Starts from zeros, so a new table's change counter begins at 0.
  uint8_t row[kXFileRowSize] = {};
  RecmgrPadField(row + kNameAt, entry->name(), CTableInfo::kNameChars);
  RecmgrPadField(row + kLocationAt, entry->location(), CTableInfo::kLocationChars);
  row[kFlagsAt] = entry->formatMark() ? 0 : kXFileWrittenByLibrary;
  uint16_t id = 0;
  const int32_t status = RecmgrInsertNewRow(*ddf, row, uint16_t(sizeof row), &id);
  entry->setTableId(id);
  return status;
}

// Finds the row by its padded name and leaves the file positioned on it for the Delete or Update
// that follows. The engine's status comes back unmapped, so callers can tell a missing row from a
// failure.
int32_t CTables::readRowByName(const char* name, uint8_t* row) {
  uint8_t key[CTableInfo::kNameChars];
  RecmgrPadField(key, name, sizeof key);
  std::memset(row, 0, kXFileRowSize);
  const int32_t status = file()->GetEqual(row, uint16_t(kXFileRowSize), key, sizeof key, kKeyName, 0);
  return status == kEngineDataBufferShort ? 0 : status;
}

int32_t CTables::RenameTableRow(const char* oldName, const char* newName) {
  if (!fitsName(newName) || GetCount() == 0 || oldName == nullptr) return kRecmgrBadTableName;
  const bool newTaken = FindByName(newName) != nullptr;
  const bool oldFound = FindByName(oldName) != nullptr;
  if (newTaken) return kEntryExists;
  if (!oldFound) return kRecmgrBadTableName;
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t row[kXFileRowSize];
  const int32_t read = readRowByName(oldName, row);
  // A listed table may have no row in the file; then there is nothing to rename and the call
  // succeeds.
  if (read == kEngineKeyNotFound) return 0;
  if (read != 0) return RecmgrFileStatus(read);
  // Only the name bytes change before the row is deleted and inserted again, so id, location,
  // flags and counter carry over.
  RecmgrPadField(row + kNameAt, newName, CTableInfo::kNameChars);
  if (int32_t status = RecmgrFileStatus(ddf->Delete())) return status;
  return RecmgrFileStatus(ddf->Insert(row, uint16_t(sizeof row), 0));
}

int32_t CTables::SetLocationRow(const char* name, const char* location) {
  if (name == nullptr || FindByName(name) == nullptr) return kRecmgrBadTableName;
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t row[kXFileRowSize];
  const int32_t read = readRowByName(name, row);
  if (read == kEngineKeyNotFound) return 0;
  if (read != 0) return RecmgrFileStatus(read);
  // A null location is stored as an empty, padded field.
  RecmgrPadField(row + kLocationAt, location ? location : "", CTableInfo::kLocationChars);
  return RecmgrFileStatus(ddf->Update(row, uint16_t(sizeof row)));
}

// Returns one block of 21-byte slots, so the third name starts at byte 42. An empty list and a
// failed allocation both give 0 and a null pointer.
uint16_t CTables::ListNames(char** names) {
  *names = nullptr;
  RecmgrArray* entries = list();
  RecmgrListLock lock(entries);
  const int32_t count = entries ? RecmgrArrayCount(entries) : 0;
  if (count == 0) return 0;
  char* slots;
  try {
    slots = static_cast<char*>(RecmgrAllocate(size_t(count) * kNameSlot));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memset(slots, 0, size_t(count) * kNameSlot);
  for (int32_t i = 0; i < count; ++i)
    if (const CTableInfo* entry = entryAt(entries, i)) std::memcpy(slots + size_t(i) * kNameSlot, entry->name(), kNameSlot);
  *names = slots;
  return uint16_t(count);
}

namespace {

constexpr int32_t kRecmgrTableReferenced = -3043;
constexpr int32_t kFileGone = -4987;  // 12, folded
constexpr uint8_t kKeyId = 0;
}  // namespace

// Deletes the table's X$File row, then its column rows, then its index rows, stopping at the first
// failure. It undoes nothing itself: DropTable's roll-back does that.
int32_t CTables::dropRows(CTableInfo& entry) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  const uint16_t id = uint16_t(entry.tableId());
  // The id as a key, low byte first: 300 becomes 0x2C, 0x01.
  uint8_t key[2] = {uint8_t(id), uint8_t(id >> 8)};
  uint8_t row[kXFileRowSize] = {};
  int32_t status = ddf->GetEqual(row, uint16_t(sizeof row), key, sizeof key, kKeyId, 0);
  if (status != 0 && status != kEngineDataBufferShort) return RecmgrFileStatus(status);
  if ((status = RecmgrFileStatus(ddf->Delete())) != 0) return status;
  if (CColumns* columns = entry.columnsCollection())
    if ((status = columns->DeleteTableColumnRows(id)) != 0) return status;
  return entry.indexes() ? entry.indexes()->DeleteTableRows(id) : 0;
}

int32_t CTables::deleteDataFile(CTableInfo& entry) {
  CRecmgrDatabase* db = database();
  // The rights catalogue's own file is held open by the database.
  if (RecmgrSameName(entry.name(), "X$Rights")) {
    // A reference to the database's own slot, so setting it to null below keeps the database from
    // using the deleted object.
    CTvrnFile*& rights = db->fileSlot(DictionaryFile::Rights);
    if (rights) {
      rights->Close();
      delete rights;
      rights = nullptr;
    }
  }
  char* path = db->MakeDataPath(entry.location());
  if (path == nullptr) return kRecmgrNoMemory;
  const int32_t status = RecmgrFileStatus(db->transactionSession()->file().DeleteFile(path));
  RecmgrRelease(path);
  // A data file that is already gone counts as deleted, so its table can still be dropped.
  return status == kFileGone ? 0 : status;
}

int32_t CTables::DropTable(CSession* session, const char* name, bool deleteFile, const char* user) {
  CRecmgrDatabase* db = database();
  if (user == nullptr && session) user = session->sessionUser();
  // The right is checked before the name, so a user without it gets the same refusal whether or
  // not the table exists.
  if (int32_t status = RecmgrCheckDatabaseRight(session, db, kRightDropTable, user)) return status;
  auto* entry = name ? static_cast<CTableInfo*>(FindByName(name)) : nullptr;
  if (entry == nullptr) return kRecmgrTableUnknown;
  // Brings the entry up to date first, so that the reference check and dropRows work from the
  // current definition.
  if (int32_t status = entry->LoadOrRefresh()) return status;
  if (RecmgrReferencedByOtherTable(*entry)) return kRecmgrTableReferenced;
  CSession* transactions = db->transactionSession();
  int32_t status = transactions->BeginTransaction(nullptr);
  if (status != 0) return status;
  status = dropRows(*entry);
  // Before the commit: a file another client holds refuses (85), and the roll-back
  // brings every row back.
  if (status == 0 && deleteFile) status = deleteDataFile(*entry);
  // Raised inside the transaction, so a failed drop takes the new version back along with the
  // rows.
  if (status == 0) status = db->BumpCatalogVersion(uint16_t(entry->tableId()));
  if (status == 0) status = transactions->CommitTransaction(nullptr);
  if (status != 0) {
    // Also reached when the commit fails. The roll-back's own status is dropped, so the caller
    // sees the first failure.
    transactions->RollbackTransaction(nullptr);
    return status;
  }
  // Only after the commit, so a failed drop leaves the table listed.
  RemoveEntry(entry);
  return 0;
}
