// A table entry's creation and change: the data file and its numbered names, the rows
// of a new table, the rename, and the look-up of an index by its columns.
#include "recmgr/dict/table_create.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/system_collection.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

// A base may take 64 - 7 = 57 characters; RecmgrNumberedName repeats that 57 in its format, and
// the two have to change together.
constexpr size_t kNumberedSuffixChars = 7;  // "nnn.vkd"
constexpr size_t kShortBaseChars = 5;
constexpr uint32_t kCompressionLength = 4085;
constexpr int32_t kFileExists = -4940;  // 59, folded
constexpr uint16_t kSegmentDuplicates = 0x0001;

void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

// Null when the index is outside the list, which CreateTable and alterColumns use as the end of
// their walks. The cast is unchecked, so the list may hold only CColumnInfo elements.
CColumnInfo* columnAt(RecmgrArray* list, int32_t index) {
  CSystemInfo* element = nullptr;
  return RecmgrArrayGetAt(list, &element, index) == 0 ? static_cast<CColumnInfo*>(element) : nullptr;
}

CIndexInfo* segmentAt(RecmgrArray* list, int32_t index) {
  CSystemInfo* element = nullptr;
  return RecmgrArrayGetAt(list, &element, index) == 0 ? static_cast<CIndexInfo*>(element) : nullptr;
}

// The names of a list of names, each ended by a zero byte, the list by an empty one.
std::vector<std::string> listedNames(const char* list) {
  std::vector<std::string> names;
  for (const char* name = list; name && *name; name += std::strlen(name) + 1) names.emplace_back(name);
  return names;
}

}  // namespace

// Cuts at the first dot, then at the smaller of `most` and 57: "customers.dat" gives "customers"
// for 64 and "custo" for 5.
void RecmgrNumberedNameBase(const char* location, size_t most, char* base) {
  const size_t fits = CTableInfo::kLocationChars - kNumberedSuffixChars;
  size_t length = std::strcspn(location, ".");
  if (length > most) length = most;
  if (length > fits) length = fits;
  std::memcpy(base, location, length);
  base[length] = '\0';
}

// 57 characters, three digits and the four of ".vkd" make 64, which with the terminator fits 65
// bytes. The modulo keeps the number to three digits.
void RecmgrNumberedName(const char* base, int32_t n, char* name) {
  std::snprintf(name, CTableInfo::kLocationChars + 1, "%.57s%03u.vkd", base, unsigned(n) % 1000u);
}

int32_t CTableInfo::createFileAt(const uint8_t* request, const char* location) {
  char* path = m_database->MakeDataPath(location);
  if (path == nullptr) return kRecmgrNoMemory;
  const int32_t status = RecmgrFileStatus(m_database->transactionSession()->file().CreateFile(request, path));
  RecmgrRelease(path);
  return status;
}

// Tries m_location itself first, and numbered names only if that fails and m_keepLocation is
// unset. After "customers.dat" comes "customers000.vkd"; while names are taken the number goes up,
// and the first file made sets the new location.
int32_t CTableInfo::CreateDataFile(CSession* session) {
  if (m_database == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  bool variable = (m_tableFlags & kFileVariableLength) != 0;
  {
    RecmgrListLock lock(m_columns);
    for (int32_t i = 0, n = m_columns ? RecmgrArrayCount(m_columns) : 0; i < n; ++i)
      if (const CColumnInfo* column = columnAt(m_columns, i)) variable = variable || column->IsVariable();
  }
  if (variable) setBoth(kFileVariableLength, true);
  const uint32_t length = RecordLength();
  m_statRecordLength = uint16_t(length);
  if (length >= kCompressionLength) setBoth(kFileCompression, true);
  uint8_t request[CTvrnFile::kStatisticsSize] = {};
  put16(request, uint16_t(length));
  put16(request + 2, m_pageSize);
  request[5] = m_fileVersion;
  put16(request + 10, uint16_t(m_engineFlags));
  request[12] = uint8_t(m_reservedDuplicates);
  put16(request + 14, m_preallocatedPages);
  int32_t status = createFileAt(request, m_location);
  if (status == 0 || m_keepLocation) return status;
  char base[kLocationChars + 1];
  RecmgrNumberedNameBase(m_location, kLocationChars, base);
  char name[kLocationChars + 1];
  for (int32_t n = 0; n <= kMostNumberedName; ++n) {
    RecmgrNumberedName(base, n, name);
    status = createFileAt(request, name);
    if (status == kFileExists) continue;
    if (status == 0) {
      setLocation(name);
      return 0;
    }
    // A failure other than an existing file is forgiven only at n = 0, where it shortens the base
    // to five characters at most: "customers000.vkd" is then followed by "custo001.vkd". From n =
    // 1 on it ends the search.
    if (n != 0) return status;
    RecmgrNumberedNameBase(m_location, kShortBaseChars, base);
  }
  return kRecmgrNoFreeFileName;
}

// The caller holds the m_columns lock. What lies behind is decided by list order, so the list has
// to be in offset order. With value offsets 0, 5, 10 and a record length of 14, dropping the
// second column's indicator leaves 0, 4, 9 and 13.
void CTableInfo::dropIndicatorAt(int32_t at) {
  CColumnInfo* column = columnAt(m_columns, at);
  if (column->nullMode() == kNullIndicator) {
    // The value takes the indicator's place, and every column behind it moves too.
    for (int32_t i = at, n = RecmgrArrayCount(m_columns); i < n; ++i)
      if (CColumnInfo* behind = columnAt(m_columns, i)) behind->setOffset(behind->offset() - 1);
    m_recordLength -= 1;
  }
  column->DropNullIndicator();
}

bool CTableInfo::inPendingPrimaryKey(const CColumnInfo& column) const {
  return (column.flags() & kColumnNullable) && m_indexes && m_indexes->IsColumnInPendingPrimaryKey(column.name());
}

void CTableInfo::dropPrimaryKeyIndicators() {
  RecmgrListLock lock(m_columns);
  for (int32_t at = 0, n = m_columns ? RecmgrArrayCount(m_columns) : 0; at < n; ++at)
    if (inPendingPrimaryKey(*columnAt(m_columns, at))) dropIndicatorAt(at);
}

// One transaction covers the table row, the column rows, the indexes and the catalogue version;
// the data file is removed by hand on failure. Indicators are dropped first, so that the record
// length and the offsets are final before the file and the rows are made.
int32_t CTableInfo::CreateTable(CSession* session) {
  if (m_database == nullptr || m_columnsCollection == nullptr || m_indexes == nullptr) return kRecmgrNoTableGiven;
  CTables* tables = m_database->GetTables();
  if (tables == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  m_database->Lock();
  CSession* transactions = m_database->transactionSession();
  dropPrimaryKeyIndicators();
  int32_t status = transactions->BeginTransaction(nullptr);
  if (status != 0) {
    m_database->Unlock();
    return status;
  }
  m_fileVersion = session ? session->fileVersion() : 0;
  bool fileMade = false;
  bool listed = false;
  if (m_createDataFile) {
    // May settle on another location, so it runs before this entry is handed to InsertTableRow.
    status = CreateDataFile(session);
    fileMade = status == 0;
  }
  if (status == 0) status = tables->InsertTableRow(this);
  for (int32_t i = 0; status == 0; ++i) {
    CColumnInfo* column = nullptr;
    {
      // The lock covers the look-up alone and is released before the row is written.
      RecmgrListLock lock(m_columns);
      column = m_columns ? columnAt(m_columns, i) : nullptr;
    }
    if (column == nullptr) break;
    status = m_columnsCollection->InsertColumnRow(column);
  }
  if (status == 0) status = m_indexes->CreatePendingIndexes();
  if (status == 0) {
    status = RecmgrAddElement(tables->list(), this);
    listed = status == 0;
  }
  if (status == 0) status = m_database->BumpCatalogVersion(m_tableId);
  if (status == 0) status = transactions->CommitTransaction(nullptr);
  // A failed commit comes here too. `listed` and `fileMade` limit the undoing to what this call
  // did, so a file it did not create is left alone.
  if (status != 0) {
    transactions->RollbackTransaction(nullptr);
    if (listed) tables->TakeOut(this);
    // Whatever failed after the file was made, no row names it any more.
    if (fileMade) {
      if (char* path = m_database->MakeDataPath(m_location)) {
        transactions->file().DeleteFile(path);
        RecmgrRelease(path);
      }
    }
  }
  m_database->Unlock();
  return status;
}

// The entry's own name changes only after the commit, so a failure leaves the cached name as it
// was. An empty or overlong name is refused before anything is copied.
int32_t CTableInfo::Rename(const char* newName) {
  if (newName == nullptr || *newName == '\0' || std::strlen(newName) > kNameChars) return kRecmgrBadTableName;
  CTables* tables = m_database ? m_database->GetTables() : nullptr;
  if (tables == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  std::memcpy(m_newName, newName, std::strlen(newName) + 1);
  std::memcpy(m_oldName, m_name, sizeof m_name);
  m_database->Lock();
  CSession* transactions = m_database->transactionSession();
  int32_t status = transactions->BeginTransaction(nullptr);
  if (status == 0) {
    status = tables->RenameTableRow(m_oldName, m_newName);
    if (status == 0) status = transactions->CommitTransaction(nullptr);
    if (status != 0) transactions->RollbackTransaction(nullptr);
  }
  if (status == 0) setName(m_newName, std::strlen(m_newName));
  m_database->Unlock();
  return status;
}

int32_t CTableInfo::FindIndexByColumnNames(const char* names, bool exact, bool unique) {
  try {
    return findIndex(listedNames(names), exact, unique);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// Answers the first index in list order whose leading columns are the wanted ones in order: for A,
// B an index on A, B, C matches unless `exact` is set. An empty wanted list matches the first
// index that passes `unique`, but none with `exact`, as an index found here has at least one part.
int32_t CTableInfo::findIndex(const std::vector<std::string>& wanted, bool exact, bool unique) {
  std::vector<int16_t> seen;
  RecmgrListLock lock(m_segments);
  const int32_t count = m_segments ? RecmgrArrayCount(m_segments) : 0;
  for (int32_t i = 0; i < count; ++i) {
    const int16_t number = segmentAt(m_segments, i)->number();
    bool known = false;
    for (int16_t s : seen) known = known || s == number;
    if (known) continue;
    seen.push_back(number);
    // The index's segments by part.
    std::vector<const CIndexInfo*> parts;
    bool duplicates = false;
    // Starting at i misses nothing: an earlier segment of this number would have put it into
    // `seen`.
    for (int32_t j = i; j < count; ++j) {
      const CIndexInfo* segment = segmentAt(m_segments, j);
      if (segment->number() != number) continue;
      duplicates = duplicates || (segment->flags() & kSegmentDuplicates) != 0;
      const size_t part = size_t(segment->part() < 0 ? 0 : segment->part());
      // Segments may come in any order: parts 2 and 0 make room for three, and the gap at 1 stays
      // null, which matches no name.
      if (parts.size() <= part) parts.resize(part + 1, nullptr);
      parts[part] = segment;
    }
    if (unique && duplicates) continue;
    if (parts.size() < wanted.size() || (exact && parts.size() != wanted.size())) continue;
    bool match = true;
    for (size_t k = 0; match && k < wanted.size(); ++k)
      match = parts[k] != nullptr && RecmgrSameName(parts[k]->name(), wanted[k].c_str());
    if (match) return number;
  }
  return -1;
}

namespace {

// A null list holds nothing, so without a snapshot alterColumns takes each column as new.
bool listed(RecmgrArray* list, CSystemInfo* element) {
  int32_t at = 0;
  return list && RecmgrArrayFind(list, &element, &at) == 0;
}

}  // namespace

// The location change commits in its own transaction before the columns are touched, and its
// failure stops the rest. The pending mark is cleared either way, so a later call does not try
// that location again.
int32_t CTableInfo::ApplyAlterations() {
  if (m_database == nullptr || m_columnsCollection == nullptr) return kRecmgrNoTableGiven;
  if (m_locationPending) {
    CSession* transactions = m_database->transactionSession();
    int32_t status = transactions->BeginTransaction(nullptr);
    if (status == 0) {
      status = m_database->GetTables()->SetLocationRow(m_name, m_pendingLocation);
      if (status == 0) status = transactions->CommitTransaction(nullptr);
      if (status == 0)
        setLocation(m_pendingLocation);
      else
        transactions->RollbackTransaction(nullptr);
    }
    m_locationPending = false;
    if (status != 0) return status;
  }
  return alterColumns();
}

// Compares m_columns with the snapshot: a column only in the snapshot was dropped, one only in
// m_columns is new. The rows of dropped columns go before new ones are inserted, so a column
// dropped and added again under the same name loses its old row first.
int32_t CTableInfo::alterColumns() {
  CColumns& columns = *m_columnsCollection;
  RecmgrArray* snapshot = columns.snapshot();
  {
    RecmgrListLock lock(m_columns);
    for (int32_t i = 0, n = RecmgrArrayCount(m_columns); i < n; ++i) {
      CColumnInfo* column = columnAt(m_columns, i);
      const bool old = listed(snapshot, column);
      if (column->changed()) columns.RewriteFlagsById(column->id(), column->flags());
      // A new column can still lose its indicator; one that was there before the change is refused
      // instead.
      if (inPendingPrimaryKey(*column)) {
        if (old) return kRecmgrNullablePrimaryKey;
        dropIndicatorAt(i);
      }
      if (column->IsNoteOrLvar()) {
        RecmgrArrayRemoveAt(m_columns, i);
        column->setOffset(m_recordLength);
        if (RecmgrAddElement(m_columns, column) != 0) {
          // Not listed any more: the snapshot or this entry still has to free it.
          if (!old) delete column;
          return kRecmgrNoMemory;
        }
        break;
      }
    }
  }
  if (snapshot) {
    RecmgrListLock lock(snapshot);
    for (int32_t i = 0, n = RecmgrArrayCount(snapshot); i < n; ++i) {
      CColumnInfo* column = columnAt(snapshot, i);
      if (column->nullIndicatorAdded()) columns.RewriteColumnFlags(column);
      if (!listed(m_columns, column)) {
        if (int32_t status = columns.DeleteColumnRow(column)) return status;
      } else {
        // A kept column may have shifted, through an indicator dropped ahead of it or its own move
        // to the end of the list.
        columns.RewriteOffset(column);
      }
    }
  }
  for (int32_t i = 0;; ++i) {
    CColumnInfo* column = nullptr;
    {
      RecmgrListLock lock(m_columns);
      column = columnAt(m_columns, i);
    }
    if (column == nullptr) return 0;
    if (!listed(snapshot, column))
      if (int32_t status = columns.InsertColumnRow(column)) return status;
  }
}
