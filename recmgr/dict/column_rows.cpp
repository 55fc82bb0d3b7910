/*
 * Builds, finds, changes and deletes one table entry's X$Field rows: its columns, and the index,
 * key and second names that share their 32-byte layout and name key. New rows go through
 * insertRow. Changes and deletes read the row by name or id first, because Update and Delete act
 * on the row read last. Raw engine statuses are tested while still unmapped, then translated for
 * the caller. Key and index names held in memory change only after the file has answered.
 */
#include "recmgr/dict/column_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

// Byte positions in the row: id 0-1, table 2-3, name 4-23, type 24, offset 25-26, size 27-28,
// decimals 29, flags 30-31.
constexpr size_t kFileAt = 2, kNameAt = 4, kTypeAt = 24, kOffsetAt = 25, kFlagsAt = 30;
constexpr uint8_t kKeyId = 0, kKeyTable = 1, kKeyTableName = 3;
// The table-and-name key is a 2-byte table id followed by the 20-character padded name, 22 bytes
// in all.
constexpr size_t kTableNameKey = 2 + CColumnInfo::kNameChars;

// Goes byte by byte since fields such as the offset at 25 sit at odd addresses; 300 is stored as
// 2C 01.
void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// A row longer than the buffer still counts as a hit. Takes the raw engine status, so call it
// before RecmgrFileStatus.
bool found(int32_t status) { return status == 0 || status == kEngineDataBufferShort; }

}  // namespace

void RecmgrPackFieldRow(const RecmgrFieldRow& values, uint8_t* row) {
  put16(row, values.id);
  put16(row + kFileAt, values.table);
  RecmgrPadField(row + kNameAt, values.name ? values.name : "", CColumnInfo::kNameChars);
  row[kTypeAt] = values.type;
  put16(row + kOffsetAt, values.offset);
  put16(row + 27, values.size);
  row[29] = values.decimals;
  put16(row + kFlagsAt, values.flags);
}

// The row is packed with id 0, and the id it is given comes back through `id`.
int32_t CColumns::insertRow(const char* name, uint8_t type, uint16_t offset, uint16_t size, uint8_t decimals,
                            uint16_t flags, uint16_t* id) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t row[kXFieldRowSize];
  RecmgrPackFieldRow({0, uint16_t(m_entry->tableId()), name, type, offset, size, decimals, flags}, row);
  return RecmgrInsertNewRow(*ddf, row, uint16_t(sizeof row), id);
}

// Callers check file() for null first. The name is padded exactly as in the stored row, since the
// key compares all 20 characters. A hit also makes this row the target of the next Update or
// Delete.
int32_t CColumns::readByName(const char* name, uint8_t* row) {
  uint8_t key[kTableNameKey];
  put16(key, uint16_t(m_entry->tableId()));
  RecmgrPadField(key + 2, name ? name : "", CColumnInfo::kNameChars);
  std::memset(row, 0, kXFieldRowSize);
  return file()->GetEqual(row, uint16_t(kXFieldRowSize), key, uint8_t(sizeof key), kKeyTableName, 0);
}

int32_t CColumns::readById(int16_t id, uint8_t* row) {
  uint8_t key[2];
  put16(key, uint16_t(id));
  std::memset(row, 0, kXFieldRowSize);
  return file()->GetEqual(row, uint16_t(kXFieldRowSize), key, uint8_t(sizeof key), kKeyId, 0);
}

// Index, key and second names live under the same key, so a hit on one of those also makes the
// name taken.
int32_t CColumns::CheckNameUnused(const char* name) {
  if (file() == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t row[kXFieldRowSize];
  const int32_t status = readByName(name, row);
  if (found(status)) return kRecmgrColumnExists;
  return status == kEngineKeyNotFound ? 0 : RecmgrFileStatus(status);
}

int32_t CColumns::InsertColumnRow(CColumnInfo* column) {
  uint16_t id = 0;
  int32_t status = insertRow(column->name(), column->type(), uint16_t(column->offset()), uint16_t(column->size()),
                             uint8_t(column->decimals()), column->flags(), &id);
  if (status != 0) return status;
  // The id must be set before the steps below: the second-name row refers to the column by it.
  column->setId(int16_t(id));
  if (column->IsVariable()) m_entry->setVariableColumns(true);
  if (column->secondName()) {
    uint16_t nameId = 0;
    // Name rows reuse the offset field for what they name, here the column's id; type 227 with
    // flags 2 marks a second name.
    status = insertRow(column->secondName(), kXFieldFurtherNameRow, id, 0, 0, kXFieldSecondName, &nameId);
    if (status != 0) return status;
  }
  return column->WriteAttributes();
}

int32_t CColumns::InsertSecondNameRow(const char* columnName, const char* secondName) {
  const CColumnInfo* column = FindByName(columnName);
  if (column == nullptr) return kRecmgrNoSuchColumn;
  uint16_t id = 0;
  return insertRow(secondName, kXFieldFurtherNameRow, uint16_t(column->id()), 0, 0, kXFieldSecondName, &id);
}

// The index number travels in the offset field, and type 255 alone marks the row, so flags stay 0.
int32_t CColumns::InsertIndexNameRow(int16_t number, const char* name) {
  uint16_t id = 0;
  return insertRow(name, kXFieldIndexNameRow, uint16_t(number), 0, 0, 0, &id);
}

int32_t CColumns::InsertKeyNameRow(int16_t number, const char* name) {
  uint16_t id = 0;
  const int32_t status = insertRow(name, kXFieldFurtherNameRow, uint16_t(number), 0, 0, kXFieldPrimaryKeyName, &id);
  // The key in memory follows the file, so a failed insert leaves it as it was.
  if (status == 0) setPrimaryKey(name, number);
  return status;
}

// Only the key in memory is cleared; the row stays in the file. An unknown name changes nothing
// and answers 0.
int32_t CColumns::ForgetKeyName(const char* name) {
  if (file() == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t row[kXFieldRowSize];
  const int32_t status = readByName(name, row);
  if (found(status)) setPrimaryKey("", -1);
  return status == kEngineKeyNotFound || found(status) ? 0 : RecmgrFileStatus(status);
}

int32_t CColumns::DeleteKeyNameRow(const char* name) {
  if (file() == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t row[kXFieldRowSize];
  int32_t status = readByName(name, row);
  // The name may belong to a column or an index, so type and flags must both match before the
  // delete. A row of another kind is left alone and the answer is 0.
  if (found(status) && row[kTypeAt] == kXFieldFurtherNameRow && get16(row + kFlagsAt) == kXFieldPrimaryKeyName &&
      (status = file()->Delete()) == 0)
    setPrimaryKey("", -1);
  return status == kEngineKeyNotFound || found(status) ? 0 : RecmgrFileStatus(status);
}

int32_t CColumns::DeleteIndexNameRow(int16_t number) {
  if (file() == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  char name[kIndexNameSlot] = {};
  // An index without a name has no row to delete.
  if (!IndexNameAt(number, name)) return 0;
  uint8_t row[kXFieldRowSize];
  int32_t status = readByName(name, row);
  if (found(status)) status = file()->Delete();
  // A row that is already gone is no failure; the name in memory is still cleared below.
  if (status != 0 && status != kEngineKeyNotFound) return RecmgrFileStatus(status);
  return SetIndexName(number, "");
}

int32_t CColumns::RewriteOffset(const CColumnInfo* column) {
  if (file() == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t row[kXFieldRowSize];
  const int32_t status = readById(column->id(), row);
  if (!found(status)) return RecmgrFileStatus(status);
  // The rest of the row goes back as it was read, so only the offset changes.
  put16(row + kOffsetAt, uint16_t(column->offset()));
  return RecmgrFileStatus(file()->Update(row, uint16_t(sizeof row)));
}

int32_t CColumns::RewriteFlagsById(int16_t id, uint16_t flags) {
  if (file() == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t row[kXFieldRowSize];
  const int32_t status = readById(id, row);
  if (!found(status)) return RecmgrFileStatus(status);
  put16(row + kFlagsAt, flags);
  return RecmgrFileStatus(file()->Update(row, uint16_t(sizeof row)));
}

int32_t CColumns::RewriteColumnFlags(CColumnInfo* column) {
  if (file() == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  if (column->secondName()) {
    uint8_t row[kXFieldRowSize];
    readByName(column->secondName(), row);
    column->setSecondName(nullptr);
  }
  return RewriteFlagsById(column->id(), column->flags());
}

int32_t CColumns::DeleteColumnRow(const CColumnInfo* column) {
  if (file() == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t row[kXFieldRowSize];
  // Looks the row up by the column's name, not its id, so the name must still be the stored one.
  const int32_t status = readByName(column->name(), row);
  if (!found(status)) return RecmgrFileStatus(status);
  return RecmgrFileStatus(file()->Delete());
}

// Removes the table's name rows along with its columns, since all carry its table id.
int32_t CColumns::DeleteTableColumnRows(uint16_t tableId) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t key[2];
  put16(key, tableId);
  uint8_t row[kXFieldRowSize];
  // Each round reads the table's first remaining row, so no position outlives a delete.
  for (;;) {
    std::memset(row, 0, sizeof row);
    int32_t status = ddf->GetGreaterOrEqual(row, uint16_t(sizeof row), key, uint8_t(sizeof key), kKeyTable, 0);
    if (status == kEngineEndOfFile || status == kEngineKeyNotFound) return 0;
    if (!found(status)) return RecmgrFileStatus(status);
    // Greater-or-equal runs on into the next table: with tables 5 and 7, once the last row of 5 is
    // gone the read returns a row of 7, which must stay.
    if (get16(row + kFileAt) != tableId) return 0;
    if ((status = RecmgrFileStatus(ddf->Delete())) != 0) return status;
    // The buffer still holds the deleted row, so its id can be read from it.
    if ((status = CColumnInfo::DeleteAttributes(m_entry, int16_t(get16(row))))) return status;
  }
}
