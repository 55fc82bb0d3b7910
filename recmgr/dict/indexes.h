// CIndexes: the key segments of one table entry, the rows of index.ddf (X$Index) of the
// table, and the index-information cursor (kind 5) over them. The segments live in the
// entry's segment list; index names come from the entry's columns collection, which
// reads them from field.ddf. A table none of whose indexes is unique has, in memory
// only, the bookmark pseudo-index: index -2, one segment over the "_BOOKMARK"
// pseudo-column.
//
// Used under the database's serialisation; the cursor reads the lists under their
// locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recmgr/dict/system_collection.h"
#include "recmgr/dict/table_info.h"

class CColumnInfo;
class CColumns;
class CSession;
class CTableInfo;
struct RecmgrCursorInformation;

inline constexpr size_t kXIndexRowSize = 10;
inline constexpr int16_t kBookmarkIndex = -2;
inline constexpr int32_t kRecmgrUnknownIndex = -1404;
inline constexpr int32_t kRecmgrColumnNotIndexable = -1513;
inline constexpr int32_t kRecmgrSequencesDiffer = -3055;
inline constexpr int32_t kRecmgrSequenceAgainstCase = -3057;
inline constexpr int32_t kRecmgrBadIndexName = -3077;
inline constexpr int32_t kRecmgrIndexInConstraint = -3045;
inline constexpr int32_t kRecmgrSecondPrimaryKey = -3087;
inline constexpr int32_t kRecmgrPrimaryByOtherName = -3086;
inline constexpr int32_t kRecmgrNullablePrimaryKey = -3046;
inline constexpr int32_t kRecmgrBadIndexNumber = 6007;
inline constexpr int32_t kRecmgrBadSegmentNumber = 6008;
inline constexpr int32_t kRecmgrIndexNameTaken = 6009;
inline constexpr size_t kIndexDescriptorBytes = 66;
// A column definition as a redefinition of the columns hands it over: its name at 2 and
// the name it had before at 23, each 21 bytes.
inline constexpr size_t kColumnDefinitionBytes = 88;

// An index kept while its table is being created or altered.
struct RecmgrPendingIndex {
  std::string name;
  uint32_t createFlags;
  std::string columnList;  // items and their terminators, the empty item's too
  int16_t number;
};

// Create flags of an index.
inline constexpr uint32_t kIndexUnique = 0x1;
inline constexpr uint32_t kIndexPrimary = 0x2;
inline constexpr uint32_t kIndexNullKey = 0x4;
inline constexpr uint32_t kIndexNotModifiable = 0x8;

// One key segment.
class CIndexInfo final : public CSystemInfo {
 public:
  CIndexInfo(int16_t number, CColumnInfo* column, int16_t part, uint16_t flags);
  const char* name() const override { return m_columnName; }

  int16_t number() const { return m_number; }
  CColumnInfo* column() const { return m_column; }
  // Binds the segment to another column and takes its name.
  void setColumn(CColumnInfo* column);
  int16_t part() const { return m_part; }
  uint16_t flags() const { return m_flags; }
  void setFlags(uint16_t flags) { m_flags = flags; }

 private:
  int16_t m_number;
  CColumnInfo* m_column;
  int16_t m_part;
  uint16_t m_flags;
  char m_columnName[21] = {};
};

class CIndexes final : public CSystem {
 public:
  // The cursor of `session` (or none) over every index, or over the one named
  // `indexName` (cut to 20 characters) when given.
  CIndexes(CTableInfo* entry, CSession* session, const char* indexName);

  // OpenDdf("index.ddf") into the entry's segment list.
  int32_t Open();
  // The table's rows in key 2 order; an index with a row over a missing column is left
  // out whole. Then the bookmark pseudo-index when no index is unique. 0 or a code.
  int32_t Load() override;

  int32_t GetCount() override;
  int32_t RetrieveColumn(int32_t column, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                         intptr_t further) override;
  // A named cursor whose index has no segment: -1404 and `*handle` 0, else 0.
  int32_t CheckNamed(uint32_t* handle);
  // The row count at offset 8, then columns 31, 32, 34, 35, 36 and 37 from offset 12.
  void Describe(RecmgrCursorInformation* record);
  // A new index cursor of `session` over the entry (the named index only when given),
  // with its handle, described in `record`; it holds the entry and its database until
  // it is closed. -1404 and handle 0 when no index has the name (no cursor), -1011.
  static int32_t OpenCursor(CTableInfo* entry, CSession* session, const char* indexName,
                            RecmgrCursorInformation* record);

  // The segment (number, part); (-2, 0) is the pseudo-segment. Null when none.
  CIndexInfo* Segment(int16_t number, int16_t part);
  // The index's segments; -2 counts 1 while the pseudo-index exists.
  int32_t CountSegments(int16_t number);
  bool HasPrimaryMark();
  // The pseudo-column and pseudo-index when no index is unique, else neither.
  int32_t UpdateBookmarkIndex();

  // Creates the next-numbered index `name` (at most 20 characters) over `columnList`
  // (zero-terminated items, an empty one last: "-" first for a descending segment, the
  // column name, then after a TAB "_CASE" or a collating-sequence file) in one
  // transaction: its index.ddf rows, its name row and, when the table has a data file,
  // its engine key. The lists change only after the commit. 0 or a code; a failure
  // leaves the dictionary and the lists as they were.
  int32_t CreateIndex(const char* name, uint32_t createFlags, const char* columnList);
  // Drops the index of that name in one transaction: the primary key's name unmarks the
  // primary key, any other name drops the index's rows, its name row and, when the
  // table has a data file, its engine key. -1404 for an unknown name, -3086 for the
  // primary key's index under its index name, -3045 for an index a referential
  // constraint uses. The lists change only after the commit.
  int32_t DropIndex(const char* name);
  // Inside the caller's transaction: the index's rows and name row, its key in the data
  // file when the table has one (the engine's drop with `keepNumbering`), then its
  // segments and name in memory; the bookmark pseudo-index when no index is unique any
  // more. -1404 when the index has no segment. Under a change begun on this collection
  // the segments stay for EndChange to keep or restore.
  int32_t DropIndexByNumber(int16_t number, bool keepNumbering);
  // Inside the caller's transaction: every index with a segment over `column`, as
  // DropIndexByNumber does; the first failure.
  int32_t DropColumnIndexes(const CColumnInfo* column);
  // Every X$Index row of table `tableId`; the lists stay as they are.
  int32_t DeleteTableRows(uint16_t tableId);
  // The engine keys of every index again, in index order, each with its first segment's
  // column's collating sequence, on the data file at `path` (the full path), or on the
  // table's data file when none is given: after the file was made anew.
  int32_t RebuildKeys(const char* path);
  // After the columns were redefined from `count` column definitions: each segment is
  // bound to the new column of the definition whose former name is the segment's column
  // (without regard to case; a definition without a former name binds none); in one
  // transaction every index left with a segment
  // without a column is dropped by number, and after the commit the segments are bound
  // and the dropped ones go from memory.
  int32_t RebindSegments(const uint8_t* definitions, int32_t count);
  // One 66-byte descriptor per segment of the list (index number, segment number, index
  // name, column name, segment flags) in a block the caller frees with RecmgrRelease
  // (none for no segment); 0 or -1011.
  int32_t ExportDescriptors(uint8_t** descriptors, int32_t* count);
  // Makes index `number` the primary key named `name`: its key-name row, then the
  // primary mark on each of its segments and their rows. -3046 when a column of the
  // index has a null indicator. Inside the caller's transaction; the segments' flags
  // change after the rows.
  int32_t MarkAsPrimary(int16_t number, const char* name);

  // Keeps a definition for CreatePendingIndexes; -1605 when the name is a column's, an
  // index's or a pending one's, -1011 without memory.
  int32_t QueueIndexDefinition(const char* name, uint32_t createFlags, const std::string& columnList, int16_t number);
  // Creates the pending indexes in order; the first failure.
  int32_t CreatePendingIndexes();
  const std::vector<RecmgrPendingIndex>& pending() const { return m_pending; }
  void ReleasePendingDefinitions() { m_pending.clear(); }
  // Whether a pending primary-key definition names that column.
  bool IsColumnInPendingPrimaryKey(const char* columnName) const;
  // Checks `count` 66-byte descriptors (index number, segment number, index name, column
  // name, segment flags) and queues one definition per index; 6007, 6008, 6009, -1507 or
  // -1513 as found, the checks that go on answering the last failure. For an existing
  // table every index named in the columns collection is then dropped, in one
  // transaction, before the queueing: their names are free to the new definitions.
  int32_t DefineIndexes(const uint8_t* descriptors, int32_t count, bool existingTable);

 private:
  CColumns* columns() const;
  // The cursor's row at `position` (from 1) and the name it shows. Under the list lock.
  CIndexInfo* rowAt(int32_t position, const char** shownName, char* nameSlot);
  int32_t namedNumber();
  bool bookmarkShown() const;
  // Takes the index's segments out of the list; those a begun change still holds are
  // left for EndChange.
  void removeIndex(int16_t number);
  int32_t writeIndex(const char* name, int16_t number, const std::vector<CIndexInfo>& segments,
                     const uint8_t* sequence);
  // The rows of index `number` of table `tableId`, or of every index when `number` is -1.
  int32_t deleteRows(uint16_t tableId, int32_t number);
  // The index's rows, its name row and its key in the data file; the segments stay.
  int32_t dropIndexFiles(int16_t number, bool keepNumbering);
  // The index numbers present, ascending; only those with a segment over `column` when
  // one is given. Throws std::bad_alloc.
  std::vector<int16_t> indexNumbers(const CColumnInfo* column = nullptr);
  // The unique index over exactly these columns in this order, or -1.
  int16_t uniqueIndexOver(const std::vector<std::string>& columnNames);
  int32_t setPrimaryMark(int16_t number, bool on);
  int32_t createEngineKey(int16_t number, const std::vector<CIndexInfo>& segments, const uint8_t* sequence);
  // Drops the indexes `numbers` from the dictionary in one transaction, then from
  // memory; `bind` runs under the list lock after the commit.
  template <class Bind>
  int32_t dropInTransaction(const std::vector<int16_t>& numbers, Bind bind);

  CTableInfo* m_entry;
  CSession* m_session;
  // The file slot of an entry without a database: always empty.
  CTvrnFile* m_noFile = nullptr;
  RecmgrEntryHold m_hold;  // a cursor's
  char m_indexName[21] = {};
  std::vector<RecmgrPendingIndex> m_pending;
};
