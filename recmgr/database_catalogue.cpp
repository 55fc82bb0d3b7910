// The catalogue counter of a database: file.ddf's own "x$file" row carries the id of
// the table changed last (offsets 93-94) and the change counter (95-96), which keep
// this process's table list in step with changes made by others.
#include <cstring>
#include <new>
#include <vector>

#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr size_t kCounterAt = 95;
constexpr size_t kChangedTableAt = 93;
constexpr size_t kNameAt = 2;
constexpr uint8_t kKeyId = 0;
constexpr uint8_t kKeyName = 1;
constexpr int32_t kRowGone = -4995;  // key not found, folded

// The low byte comes first: bytes 03 01 at the offset give 3 + 256 = 259.
uint16_t wordAt(const uint8_t* row, size_t at) { return uint16_t(row[at] | row[at + 1] << 8); }

void putWord(uint8_t* row, size_t at, uint16_t value) {
  row[at] = uint8_t(value);
  row[at + 1] = uint8_t(value >> 8);
}

// Holds a database's lock for a scope.
class DatabaseLock {
 public:
  // CheckCatalogVersion and the sync and reload methods it calls each take this lock, so Lock has
  // to admit a thread that already holds it.
  explicit DatabaseLock(CRecmgrDatabase& database) : m_database(database) { m_database.Lock(); }
  ~DatabaseLock() { m_database.Unlock(); }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

 private:
  CRecmgrDatabase& m_database;
};

}  // namespace

// Returns the engine's raw status, which callers must still fold. The row is cleared first, so
// bytes the engine doesn't fill read as zero. A short-buffer status counts as success, as the
// callers need no more than the first kXFileRowSize bytes.
int32_t CRecmgrDatabase::readCatalogueRow(uint8_t* row, void* key, uint8_t keyLength, uint8_t keyNumber) {
  CTvrnFile* file = fileSlot(DictionaryFile::File);
  if (file == nullptr) return kEngineNotOpen;
  std::memset(row, 0, kXFileRowSize);
  const int32_t status = file->GetEqual(row, uint16_t(kXFileRowSize), key, keyLength, keyNumber, 0);
  return status == kEngineDataBufferShort ? 0 : status;
}

// Reads the row, raises the counter and writes it back under one lock. Update gets no key and so
// depends on the position the read has just left.
int32_t CRecmgrDatabase::BumpCatalogVersion(uint16_t tableId) {
  DatabaseLock lock(*this);
  uint8_t row[kXFileRowSize];
  char key[21] = "x$file";
  CTvrnFile::PadRight(key, 20);
  int32_t status = readCatalogueRow(row, key, 20, kKeyName);
  if (status == 0) {
    // The cast lets 65535 + 1 wrap to 0.
    const uint16_t counter = uint16_t(wordAt(row, kCounterAt) + 1);
    putWord(row, kChangedTableAt, tableId);
    putWord(row, kCounterAt, counter);
    status = fileSlot(DictionaryFile::File)->Update(row, uint16_t(sizeof row));
    // Remembered after a successful write, so that the next CheckCatalogVersion doesn't take this
    // process's own change for a foreign one.
    if (status == 0) m_catalogueCounter = counter;
  }
  return RecmgrFileStatus(status);
}

// With 3 remembered, a stored 4 syncs the one table named in the row; a stored 7 means several
// changes, of which the row names just the last, so the list is reloaded.
int32_t CRecmgrDatabase::CheckCatalogVersion() {
  DatabaseLock lock(*this);
  uint8_t row[kXFileRowSize];
  char key[21] = "x$file";
  CTvrnFile::PadRight(key, 20);
  if (int32_t status = readCatalogueRow(row, key, 20, kKeyName)) return RecmgrFileStatus(status);
  const uint16_t counter = wordAt(row, kCounterAt);
  if (counter == m_catalogueCounter) return 0;
  // Compared as whole numbers: a wrap from 65535 to 0 is no single change.
  const int32_t status = uint32_t(counter) == uint32_t(m_catalogueCounter) + 1
                             ? SyncTableEntryById(wordAt(row, kChangedTableAt))
                             : reloadTableList();
  m_catalogueCounter = counter;
  return status;
}

// Brings one entry in line with its row: a found row is added if not cached, a missing row drops
// the cached entry, and other errors leave the list alone.
int32_t CRecmgrDatabase::syncRow(int32_t status, const uint8_t* row, CSystemInfo* cached) {
  const int32_t mapped = RecmgrFileStatus(status);
  if (mapped == 0) {
    if (cached) return 0;
    const int32_t added = m_tables->AddFromRow(row, kXFileRowSize);
    return added == kRecmgrEntryExists ? 0 : added;
  }
  if (mapped != kRowGone) return mapped;
  if (cached) m_tables->RemoveEntry(static_cast<CTableInfo*>(cached));
  return 0;
}

int32_t CRecmgrDatabase::SyncTableEntry(const char* name) {
  if (!m_tables || !name) return RecmgrMapStatus(kEngineNotOpen);
  DatabaseLock lock(*this);
  uint8_t row[kXFileRowSize];
  // The extra zero byte keeps a name of full length terminated after strncpy.
  char key[CTableInfo::kNameChars + 1] = {};
  std::strncpy(key, name, CTableInfo::kNameChars);
  CTvrnFile::PadRight(key, CTableInfo::kNameChars);
  const int32_t status = readCatalogueRow(row, key, uint8_t(CTableInfo::kNameChars), kKeyName);
  return syncRow(status, row, m_tables->FindByName(name));
}

int32_t CRecmgrDatabase::SyncTableEntryById(uint16_t id) {
  if (!m_tables) return RecmgrMapStatus(kEngineNotOpen);
  DatabaseLock lock(*this);
  uint8_t row[kXFileRowSize];
  uint8_t key[2];
  // Key 0 takes the id low byte first: 4 becomes 04 00.
  putWord(key, 0, id);
  const int32_t status = readCatalogueRow(row, key, sizeof key, kKeyId);
  return syncRow(status, row, m_tables->FindById(id));
}

// Notes the present entries, marks those the walk meets again, adds new ones and removes the
// unmarked. Entries still in the file stay the same objects.
int32_t CRecmgrDatabase::reloadTableList() {
  DatabaseLock lock(*this);
  std::vector<CSystemInfo*> before;
  std::vector<bool> seen;
  RecmgrArray* list = m_tables->list();
  RecmgrArrayLock(list);
  try {
    CSystemInfo* element = nullptr;
    for (int32_t i = 0; RecmgrArrayGetAt(list, &element, i) == 0; ++i) before.push_back(element);
  } catch (const std::bad_alloc&) {
    RecmgrArrayUnlock(list);
    return kRecmgrNoMemory;
  }
  RecmgrArrayUnlock(list);
  try {
    seen.assign(before.size(), false);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  const int32_t status = m_tables->WalkRows([&](const uint8_t* row, size_t length) -> int32_t {
    char name[CTableInfo::kNameChars + 1] = {};
    std::memcpy(name, row + kNameAt, CTableInfo::kNameChars);
    CTvrnFile::TrimRight(name, CTableInfo::kNameChars);
    if (CSystemInfo* cached = m_tables->FindByName(name)) {
      for (size_t i = 0; i < before.size(); ++i)
        if (before[i] == cached) seen[i] = true;
      return 0;
    }
    const int32_t added = m_tables->AddFromRow(row, length);
    return added == kRecmgrEntryExists ? 0 : added;
  });
  // After a broken walk an unmarked entry may merely not have been reached, so nothing is removed.
  if (status != 0) return status;
  // Entries added during the walk are not in the earlier snapshot and so escape removal.
  for (size_t i = 0; i < before.size(); ++i)
    if (!seen[i]) m_tables->RemoveEntry(static_cast<CTableInfo*>(before[i]));
  return 0;
}
