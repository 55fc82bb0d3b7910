#include "recmgr/dict/tables.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <new>

#include "recmgr/dict/table_info.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr size_t kStatVersionAt = 5;
constexpr size_t kNameAt = 2;
constexpr size_t kFlagsAt = 86;
constexpr size_t kCounterAt = 95;
constexpr int32_t kEntryExists = -1303;

// The catalogue's own row: "X$File" over the 20 padded characters, any case, flag 0x10.
bool isCatalogueRow(const uint8_t* row, size_t length) {
  if (length < kCounterAt + 2 || (row[kFlagsAt] & kXFileDictionaryTable) == 0) return false;
  return strncasecmp(reinterpret_cast<const char*>(row + kNameAt), "X$File              ",
                     CTableInfo::kNameChars) == 0;
}

}  // namespace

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

int32_t CTables::WalkRows(const RowVisitor& each) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(3);
  uint8_t row[kXFileRowSize];
  for (bool first = true;; first = false) {
    std::memset(row, 0, sizeof row);
    // Step first, not step next from wherever the last read of the shared file left it.
    const int32_t status = first ? ddf->StepFirst(row, uint16_t(sizeof row), 0)
                                 : ddf->StepNext(row, uint16_t(sizeof row), 0);
    if (status == kEngineEndOfFile) return 0;
    if (status != 0 && status != kEngineDataBufferShort) return RecmgrFileStatus(status);
    const size_t length = status == 0 && ddf->dataLength() < sizeof row ? ddf->dataLength() : sizeof row;
    if (int32_t answer = each(row, length)) return answer;
  }
}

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

void CTables::RemoveEntry(CTableInfo* entry) {
  RecmgrArray* entries = list();
  CSystemInfo* element = entry;
  RecmgrArrayLock(entries);
  int32_t at = 0;
  const bool found = RecmgrArrayFind(entries, &element, &at) == 0;
  if (found) RecmgrArrayRemoveAt(entries, at);
  RecmgrArrayUnlock(entries);
  if (found) delete entry;
}
