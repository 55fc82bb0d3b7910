// CColumns: the columns catalogue of one table, kind 4, over field.ddf. Load reads the
// table's X$Field rows (key 1 from the table id) into the table entry's element list
// in (offset, decimals) order, the index names into its own index-name list and the
// primary key's name and number. The same class is the columns cursor: row n is
// element n - 1, then the bookmark pseudo-column while the session's UseBookmarks is
// on and the entry has one. The rows it writes are in column_rows.h.
//
// Walks and finds hold the element list's lock; the index-name list has its own, so
// its readers may race a writer. A collection object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "recmgr/dict/system_collection.h"
#include "recmgr/dict/table_info.h"

class CColumnInfo;
class CSession;
class CTableInfo;
struct RecmgrCursorInformation;

inline constexpr int32_t kRecmgrNoSuchColumn = -1507;
inline constexpr int32_t kRecmgrColumnExists = -1605;
inline constexpr int32_t kRecmgrNoNullIndicatorHere = -3056;

class CColumns final : public CSystem {
 public:
  static constexpr size_t kIndexNameSlot = 21;
  static constexpr size_t kDescriptionSize = 40;

  CColumns(CTableInfo* entry, CSession* session);
  ~CColumns() override;

  int32_t RetrieveColumn(int32_t column, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                         intptr_t further) override;
  int32_t GetCount() override;
  // OpenDdf("field.ddf") into the entry's list.
  int32_t Open();
  int32_t Load() override;
  int32_t BeginChange() override;
  int32_t EndChange(int32_t status) override;

  // Column 15 at offset 8, then 16-23, 28 and 29 from offset 12.
  static void Describe(RecmgrCursorInformation* record);
  // A new columns cursor of `session` over the entry, with its handle, described in
  // `record`; it holds the entry and its database until it is closed. 0 or -1011.
  static int32_t OpenCursor(CTableInfo* entry, CSession* session, RecmgrCursorInformation* record);

  void SetSession(CSession* session) { m_session = session; }
  CSession* session() const { return m_session; }
  CTableInfo* entry() const { return m_entry; }

  CColumnInfo* FindByName(const char* name);
  // Among the first GetCount elements (the list's end stops it).
  CColumnInfo* FindById(int16_t id);
  // -1 when not listed.
  int32_t IndexOf(const CColumnInfo* column);
  CColumnInfo* GetAt(int32_t position);
  // Appends a column to the list; 0 or -1011.
  int32_t Add(CColumnInfo* column);
  // One X$Field row of `length` bytes (bytes past it read as 0) as Load takes it: an
  // index name, the primary key's name, a second name or a column (appended, the list
  // not sorted); 0 or -1011.
  int32_t AddFromRow(const uint8_t* row, size_t length);

  int16_t IndexNumberByName(const char* name);
  // Copies the name at that number into `name` (21 bytes); false when none.
  bool IndexNameAt(int32_t number, char* name);
  // A heap array (RecmgrRelease) of the 21-byte names in position order, or none.
  void ListIndexNames(char** names, int16_t* count);
  // 0 or -1011.
  int32_t SetIndexName(int32_t number, const char* name);
  const char* primaryKeyName() const { return m_primaryKeyName; }
  int16_t primaryKeyNumber() const { return m_primaryKeyNumber; }
  void setPrimaryKey(const char* name, int16_t number);

  // The current row's name (21 bytes) and 40-byte description; -1603 without a row.
  int32_t DescribeColumn(char* name, uint8_t* record);
  // -1305, -3056 on a table with the format mark (the column unchanged), else 0.
  int32_t MakeColumnNullable(CSession* session, const char* secondName);
  // Takes the named column out of the list (not deleted), moving later offsets; -1507.
  int32_t RemoveColumn(const char* name);

  // The rows of field.ddf (column_rows.cpp). Each new row takes the next free id
  // (RecmgrInsertNewRow); statuses are mapped.
  // -1605 when the table has a row of that name, 0 when not.
  int32_t CheckNameUnused(const char* name);
  // The column's row (its id becomes the new one), then its second name's row and its
  // attributes' rows.
  int32_t InsertColumnRow(CColumnInfo* column);
  // Names the listed column `columnName` (-1507 when not listed) by `secondName`.
  int32_t InsertSecondNameRow(const char* columnName, const char* secondName);
  int32_t InsertIndexNameRow(int16_t number, const char* name);
  // On success the name and number become the primary key's.
  int32_t InsertKeyNameRow(int16_t number, const char* name);
  // When a row of that name exists, no primary key is known any more; its row stays.
  int32_t ForgetKeyName(const char* name);
  // Deletes the primary key's name row of that name (none is no error) and forgets the
  // name, so that a reload finds no primary key either.
  int32_t DeleteKeyNameRow(const char* name);
  // Deletes the row of the index name at that number (a missing row is no error) and
  // empties the name in the list.
  int32_t DeleteIndexNameRow(int16_t number);
  int32_t RewriteOffset(const CColumnInfo* column);
  int32_t RewriteFlagsById(int16_t id, uint16_t flags);
  // Drops the second name from memory, then rewrites the row's flags.
  int32_t RewriteColumnFlags(CColumnInfo* column);
  int32_t DeleteColumnRow(const CColumnInfo* column);
  // Every row of the table and the first attribute row of each; 0 at the end.
  int32_t DeleteTableColumnRows(uint16_t tableId);

 private:
  // The current row's column (list or pseudo-column); null without one. Under the lock.
  CColumnInfo* currentColumn();
  bool bookmarkShown() const;
  // A new row of the table: type, offset, size, decimals, flags; its id in `*id`.
  int32_t insertRow(const char* name, uint8_t type, uint16_t offset, uint16_t size, uint8_t decimals, uint16_t flags,
                    uint16_t* id);
  // The table's row named `name` by key 3 into `row`; the engine's status.
  int32_t readByName(const char* name, uint8_t* row);
  // The row of id `id` by key 0 into `row`; the engine's status.
  int32_t readById(int16_t id, uint8_t* row);

  CTableInfo* m_entry;
  CSession* m_session;
  // The file slot of an entry without a database: always empty.
  CTvrnFile* m_noFile = nullptr;
  RecmgrEntryHold m_hold;  // a cursor's
  RecmgrArray* m_indexNames = nullptr;
  RecmgrArray* m_indexSnapshot = nullptr;
  char m_primaryKeyName[kIndexNameSlot] = {};
  int16_t m_primaryKeyNumber = -1;
};
