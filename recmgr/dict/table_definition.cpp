// A table entry's definition: the collections made and loaded from the dictionary, the
// refresh that follows another process's change of the table's X$File counter, the
// counter's bump, the file statistics, and the holds that keep an entry alive.
#include <cstring>
#include <new>

#include "recmgr/dict/attributes.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/open_databases.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

// Byte offsets in an X$File row. The row's first word is the table id, and the counter fills bytes
// 95 and 96, low byte first.
constexpr size_t kLocationAt = 22;
constexpr size_t kFlagsAt = 86;
constexpr size_t kCounterAt = 95;
constexpr uint8_t kKeyName = 1;

// Reads a 16-bit value stored low byte first: bytes 0x34 0x12 give 0x1234.
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// Deletes the elements and then the list. The caller's pointer is nulled through the reference, so
// a second call returns at once.
void deleteElements(RecmgrArray*& list) {
  if (list == nullptr) return;
  for (int32_t i = RecmgrArrayCount(list) - 1; i >= 0; --i) {
    CSystemInfo* element = nullptr;
    if (RecmgrArrayGetAt(list, &element, i) == 0) delete element;
  }
  RecmgrArrayDestroy(list);
  list = nullptr;
}

// Holds the database's lock for a scope; an entry without a database takes none.
class EntryLock {
 public:
  explicit EntryLock(CRecmgrDatabase* database) : m_database(database) {
    if (m_database) m_database->Lock();
  }
  ~EntryLock() {
    if (m_database) m_database->Unlock();
  }
  // A copy would unlock the database a second time.
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

 private:
  CRecmgrDatabase* m_database;
};

}  // namespace

// Makes empty collections. On failure it releases those already made, so the entry has all of them
// or none.
int32_t CTableInfo::makeCollections() {
  ReleaseCollections();
  CSession* session = m_database ? m_database->transactionSession() : nullptr;
  try {
    setColumnsCollection(new CColumns(this, session));
    setAttributes(new CAttrib(this));
    m_indexes = new CIndexes(this, session, nullptr);
  } catch (const std::bad_alloc&) {
    ReleaseCollections();
    return kRecmgrNoMemory;
  }
  // These lists report a lack of memory by a null pointer, not by an exception, hence the second
  // check.
  m_columns = RecmgrNewElementList(false);
  m_segments = RecmgrNewElementList(false);
  if (m_columns == nullptr || m_segments == nullptr) {
    ReleaseCollections();
    return kRecmgrNoMemory;
  }
  return 0;
}

// Returns 0 with everything loaded, or a status with no collection left.
int32_t CTableInfo::LoadDefinition() {
  if (int32_t status = makeCollections()) return status;
  const int32_t missing = RecmgrMapStatus(kEngineFileNotFound);
  int32_t status = m_attributes->OpenDdf("attrib.ddf");
  // A dictionary without attrib.ddf is valid; the table then loads with no attributes.
  if (status == missing) status = 0;
  if (status == 0) status = m_columnsCollection->Open();
  if (status == 0) status = m_indexes->Open();
  if (status != 0) ReleaseCollections();
  return status;
}

void CTableInfo::ReleaseCollections() {
  setAttributes(nullptr);
  if (m_indexes) m_indexes->Close();
  m_indexes = nullptr;
  setColumnsCollection(nullptr);
  setBookmarkSegment(nullptr);
  deleteElements(m_segments);
  setBookmarkColumn(nullptr);
  deleteElements(m_columns);
}

int32_t CTableInfo::LoadOrRefresh() { return definitionLoaded() ? Refresh() : LoadDefinition(); }

// Finds the row by the entry's name and leaves file.ddf's cursor on it, which BumpChangeCounter's
// Update relies on.
int32_t CTableInfo::readOwnRow(uint8_t* row) {
  CTvrnFile* file = m_database ? m_database->fileSlot(DictionaryFile::File) : nullptr;
  if (file == nullptr) return kEngineNotOpen;
  uint8_t key[kNameChars];
  RecmgrPadField(key, m_name, sizeof key);
  std::memset(row, 0, kXFileRowSize);
  const int32_t status = file->GetEqual(row, uint16_t(kXFileRowSize), key, sizeof key, kKeyName, 0);
  // A stored row longer than the buffer is accepted, as the fields used here lie within
  // kXFileRowSize.
  return status == kEngineDataBufferShort ? 0 : status;
}

void CTableInfo::takeRow(const uint8_t* row) {
  m_changeCounter = get16(row + kCounterAt);
  // The extra zero byte ends the string even when the location fills its whole width.
  char location[kLocationChars + 1] = {};
  std::memcpy(location, row + kLocationAt, kLocationChars);
  CTvrnFile::TrimRight(location, kLocationChars);
  setLocation(location);
  m_tableId = get16(row);
  m_tableFlags = (row[kFlagsAt] & kXFileDictionaryTable) ? kTableFlagDictionary : 0;
  m_formatMark = (row[kFlagsAt] & kXFileWrittenByLibrary) == 0;
}

int32_t CTableInfo::Refresh() {
  // The whole refresh under the lock: the collections are shared by every thread of
  // the database, and file.ddf's handle is too.
  EntryLock lock(m_database);
  // An entry in use or held keeps its collections, because callers may still be reading them; it
  // is not even compared with its row.
  if (m_useCount > 0 || m_holders > 0 || (m_tableFlags & kTableFlagDictionary)) return 0;
  uint8_t row[kXFileRowSize];
  if (readOwnRow(row) != 0) return kRecmgrTableUnknown;
  // Tests for a difference, not for a larger value, so a counter that wrapped from 0xFFFF to 0 is
  // noticed too.
  if (get16(row + kCounterAt) == m_changeCounter) return 0;
  ReleaseCollections();
  takeRow(row);
  return LoadDefinition();
}

int32_t CTableInfo::BumpChangeCounter() {
  EntryLock lock(m_database);
  uint8_t row[kXFileRowSize];
  if (readOwnRow(row) != 0) return kRecmgrTableUnknown;
  // Wraps from 0xFFFF to 0.
  const uint16_t counter = uint16_t(get16(row + kCounterAt) + 1);
  row[kCounterAt] = uint8_t(counter);
  row[kCounterAt + 1] = uint8_t(counter >> 8);
  // m_database cannot be null here, since readOwnRow fails without one.
  const int32_t status = RecmgrFileStatus(m_database->fileSlot(DictionaryFile::File)->Update(row, kXFileRowSize));
  // Remembered only after a successful write, so the next Refresh does not take this bump for
  // another process's change.
  if (status == 0) m_changeCounter = counter;
  return status;
}

// Reads the first 16 bytes of the statistics, which must be present. The record count is split
// into a low word at 6 and a high word at 8: words 1 and 2 give 131073.
void CTableInfo::ApplyFileStatistics(const uint8_t* statistics) {
  m_engineFlags = get16(statistics + 10);
  m_preallocatedPages = get16(statistics + 14);
  m_reservedDuplicates = statistics[12];
  m_statRecordLength = get16(statistics);
  m_fileVersion = statistics[5];
  m_pageSize = get16(statistics + 2);
  m_recordCount = uint32_t(get16(statistics + 6)) | uint32_t(get16(statistics + 8)) << 16;
}

void CTableInfo::Hold() {
  EntryLock lock(m_database);
  ++m_holders;
}

bool CTableInfo::held() const {
  EntryLock lock(m_database);
  return m_holders > 0;
}

void CTableInfo::ReleaseHold() {
  bool last;
  {
    EntryLock lock(m_database);
    // Decided under the lock, so only one of ReleaseHold and Unlist finds itself last. The delete
    // follows once the lock is released.
    last = --m_holders == 0 && !m_listed;
  }
  if (last) delete this;
}

void RecmgrEntryHold::Take(CTableInfo* entry) {
  // The database is held before the entry, because the entry's hold count is guarded by its lock.
  if (CRecmgrDatabase* database = entry->database()) RecmgrHoldDatabase(database);
  entry->Hold();
  m_entry = entry;
}

RecmgrEntryHold::~RecmgrEntryHold() {
  if (m_entry == nullptr) return;
  // Read first, since ReleaseHold may delete the entry. The database is released last, as
  // ReleaseHold still locks it.
  CRecmgrDatabase* database = m_entry->database();
  m_entry->ReleaseHold();
  if (database) RecmgrReleaseDatabase(database);
}

// Takes the entry off the list's ownership; with holders left, the last ReleaseHold deletes it
// instead.
void CTableInfo::Unlist() {
  bool last;
  {
    EntryLock lock(m_database);
    m_listed = false;
    last = m_holders == 0;
  }
  if (last) delete this;
}
