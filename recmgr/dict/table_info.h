// CTableInfo: one table of a database's catalogue, the element that the table list
// keeps per X$File row. This holds what a row maps to: the name and its wide copy, the
// location, the table id, the record count (0 until the file's statistics are taken),
// the table flags (bit 31 the dictionary-table mark), the format mark (a row without
// flag 0x40), the change counter (row offsets 95-96) and the page size (4096 until read
// from the file). Beside them it keeps the data file's properties (engine file flags,
// file-version byte, preallocated pages, reserved duplicate pointers), which it hands
// out through IRecmgrTableInfo, and the table's definition: the per-table collections
// (attributes, columns, indexes; the referential constraints, rights and triggers stay
// empty until their catalogues exist), each absent until LoadDefinition makes it, with
// the columns' element list, the key segments and the bookmark pseudo-column and
// pseudo-segment, and the record length under construction and the variable-column
// flag.
//
// Data files are created and deleted at the full path (the dictionary directory and the
// location) and opened from the database's data directories; the two are the same for a
// database opened by path.
//
// Lifetime: the list owns a listed entry through its share, and each holder (an open
// table, a cursor made from it) through a hold, all counted under the database's lock.
// Taking an entry out of the list drops the list's share; the entry is freed with the
// last of them. A held entry is not refreshed, so no collection goes under a holder.
//
// Used under its database's serialisation; holds, refreshes and the entry's own row are
// taken under the database's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recmgr/dict/recmgr_table_info.h"
#include "recmgr/dict/system_info.h"

class CAttrib;
class CColumnInfo;
class CColumns;
class CIndexes;
class CIndexInfo;
class CRecmgrDatabase;
class CSession;
class CTableInfo;
struct RecmgrArray;

inline constexpr size_t kXFileRowSize = 97;
inline constexpr uint8_t kXFileDictionaryTable = 0x10;
inline constexpr uint8_t kXFileWrittenByLibrary = 0x40;
inline constexpr uint32_t kTableFlagDictionary = 0x80000000u;
inline constexpr int32_t kRecmgrNoFreeFileName = -3042;
inline constexpr int32_t kRecmgrBadPageSize = -3048;
inline constexpr int32_t kRecmgrBadThreshold = -3049;
inline constexpr int32_t kRecmgrBadPreallocation = -3050;

// A holder's share of an entry and a use of the entry's database, taken by Take and
// given back (the entry first) at destruction; empty until taken.
class RecmgrEntryHold {
 public:
  RecmgrEntryHold() = default;
  ~RecmgrEntryHold();
  RecmgrEntryHold(const RecmgrEntryHold&) = delete;
  RecmgrEntryHold& operator=(const RecmgrEntryHold&) = delete;
  void Take(CTableInfo* entry);

 private:
  CTableInfo* m_entry = nullptr;
};

// `text` blank-padded (or cut) to `width` bytes at `out`, as a row's name and location
// fields are written; no terminator.
void RecmgrPadField(uint8_t* out, const char* text, size_t width);

class CTableInfo final : public CSystemInfo, public IRecmgrTableInfo {
 public:
  static constexpr size_t kNameChars = 20;
  static constexpr size_t kLocationChars = 64;
  static constexpr uint16_t kDefaultPageSize = 4096;

  // A fresh entry named `name` (cut to 20 characters).
  CTableInfo(CRecmgrDatabase* database, const char* name);
  ~CTableInfo() override;
  CTableInfo(const CTableInfo&) = delete;
  CTableInfo& operator=(const CTableInfo&) = delete;
  // An entry from an X$File row of `length` bytes; bytes past the row read as 0.
  static CTableInfo* FromRow(CRecmgrDatabase* database, const uint8_t* row, size_t length);

  const char* name() const override { return m_name; }
  int32_t tableId() const override { return m_tableId; }

  // IRecmgrTableInfo (table_info.cpp; the binding record in binding_record.cpp).
  int32_t CreateForeignKey(const void* definition) override;
  int32_t CreateIndex(const char* name, uint32_t createFlags, const char* columnList) override;
  int32_t UpdateBindingRecord(int32_t operation, int16_t value) override;
  uint16_t* TableId() override { return &m_tableId; }
  uint32_t RecordLength() override;
  int32_t SetLocation(const char* name, int32_t keep) override;
  int32_t FullPath(char* buffer) override;
  int32_t SetPreallocatedPages(int16_t pages) override;
  int32_t PreallocatedPages(int16_t* pages) override;
  int32_t SetFreeSpaceThreshold(int16_t threshold) override;
  int32_t FreeSpaceThreshold(int16_t* threshold) override;
  int32_t SetPageSize(uint16_t size) override;
  int32_t PageSize(uint16_t* size) override;
  int32_t NoOperation() override { return 0; }
  int32_t BlankTruncation(uint8_t* on) override;
  int32_t SetBlankTruncation(uint8_t on) override;
  int32_t DataCompression(uint8_t* on) override;
  int32_t SetDataCompression(uint8_t on) override;
  int32_t VariableLength(uint8_t* on) override;
  int32_t SetVariableLength(uint8_t on) override;
  int32_t FileVersion(uint8_t* version) override;
  int32_t SetFileVersion(uint8_t version) override;
  int32_t SetFileFlags(uint32_t flags) override;
  int32_t FileFlags(uint32_t* flags) override;
  int32_t SetFileSpecification(const uint8_t* record) override;
  int32_t FileSpecification(uint8_t* record) override;

  // The definition (table_definition.cpp). The referential constraints, rights and
  // triggers have no collection yet and load as missing files. LoadDefinition makes the collections and
  // loads attrib.ddf (which may be missing), field.ddf and index.ddf; the first other
  // failure deletes every collection made. Refresh does nothing for a held entry, a
  // dictionary table or an unchanged X$File counter, else releases the collections,
  // takes the row's location, id and flags and loads again; -1305 when the row cannot
  // be read. LoadOrRefresh is the one the look-ups run. A new table's entry loads too:
  // without an id it reads no row, and the files its rows go to are opened.
  int32_t LoadDefinition();
  int32_t Refresh();
  int32_t LoadOrRefresh();
  bool definitionLoaded() const { return m_columnsCollection != nullptr; }
  void ReleaseCollections();
  // Adds 1 to the row's counter at 95-96 (wrapping) and keeps it; -1305, or the mapped
  // status.
  int32_t BumpChangeCounter();
  // The engine's file statistics: flags, preallocated pages, reserved duplicate
  // pointers, record length, file-version byte, page size and record count.
  void ApplyFileStatistics(const uint8_t* statistics);
  void Hold();
  // Drops a hold; frees the entry when it was the last share.
  void ReleaseHold();
  // The list's share goes (drop, resync, reload); frees the entry unless held.
  void Unlist();
  bool held() const;

  // Creation and change (table_create.cpp). CreateDataFile makes the data file at the
  // full path, stepping to a numbered name when the file cannot be made and the
  // location is not to be kept. CreateTable writes the table's rows, its pending
  // indexes and, when asked, its data file in one transaction and lists the entry; on
  // failure nothing stays (the caller deletes the entry). Rename renames the row in a
  // transaction, then the entry.
  int32_t CreateDataFile(CSession* session);
  int32_t CreateTable(CSession* session);
  int32_t Rename(const char* newName);
  // The changes of a table opened for alteration, inside the caller's transaction: a
  // pending location's row (in a transaction of its own), then each column's rows
  // against the columns' snapshot (BeginChange): changed flags, moved offsets, dropped
  // and new columns; a new column named in a pending primary key loses its indicator,
  // one of the snapshot answers -3046. The first note or variable text column moves to
  // the end of the record.
  int32_t ApplyAlterations();
  // The number of the first index whose segments name these columns (each ended by a
  // zero byte, the list by an empty name) in this order, without regard to case: with
  // `exact` it has no further segments, with `unique` only indexes without duplicates
  // count; -1 when none.
  int32_t FindIndexByColumnNames(const char* names, bool exact, bool unique);
  int32_t ColumnCount();
  // -3079 for a missing name or one over 20 characters.
  int32_t SetName(const char* name);

  const char16_t* wideName() const { return m_wideName; }
  const char* location() const { return m_location; }
  void setLocation(const char* location);
  const char* pendingLocation() const { return m_pendingLocation; }
  bool locationPending() const { return m_locationPending; }
  bool keepLocation() const { return m_keepLocation; }
  void setTableId(uint16_t id) { m_tableId = id; }
  uint32_t recordCount() const { return m_recordCount; }
  uint32_t tableFlags() const { return m_tableFlags; }
  void setTableFlags(uint32_t flags) { m_tableFlags = flags; }
  bool formatMark() const { return m_formatMark; }
  uint16_t changeCounter() const { return m_changeCounter; }
  uint16_t pageSize() const { return m_pageSize; }
  uint32_t engineFlags() const { return m_engineFlags; }
  uint8_t fileVersion() const { return m_fileVersion; }
  CRecmgrDatabase* database() const { return m_database; }

  RecmgrArray*& columnsSlot() { return m_columns; }
  // The attributes catalogue of the entry's columns, or null; the entry owns it.
  CAttrib* attributes() const { return m_attributes; }
  // Takes ownership; the one it replaces is released.
  void setAttributes(CAttrib* attributes);
  // The columns collection that keeps the index names, or null; the entry owns it.
  CColumns* columnsCollection() const { return m_columnsCollection; }
  void setColumnsCollection(CColumns* columns);
  // The indexes collection (with the pending definitions of a new table), or null; the
  // entry owns it.
  CIndexes* indexes() const { return m_indexes; }
  // The key segments (filled by the indexes catalogue) and the bookmark pseudo-index's
  // segment, kept apart from them; the entry owns both.
  RecmgrArray*& segmentsSlot() { return m_segments; }
  CIndexInfo* bookmarkSegment() const { return m_bookmarkSegment; }
  void setBookmarkSegment(CIndexInfo* segment);
  CColumnInfo* bookmarkColumn() const { return m_bookmark; }
  // Takes ownership; the one it replaces is deleted.
  void setBookmarkColumn(CColumnInfo* column);
  uint32_t recordLength() const { return m_recordLength; }
  void setRecordLength(uint32_t length) { m_recordLength = length; }
  bool variableColumns() const { return m_variableColumns; }
  // Whether the table has a data file whose keys follow its indexes; set when made.
  bool createDataFile() const { return m_createDataFile; }
  void setCreateDataFile(bool on) { m_createDataFile = on; }
  void setVariableColumns(bool on) { m_variableColumns = on; }

 private:
  void setName(const char* name, size_t length);
  // Bit `engineBit` in both flag words.
  void setBoth(uint32_t engineBit, bool on);
  // The collections and their element lists, none loaded; 0 or -1011.
  int32_t makeCollections();
  // The table's X$File row by key 1 into `row`, under the caller's database lock; the
  // engine's status.
  int32_t readOwnRow(uint8_t* row);
  // Takes the row's counter, location, id and flags.
  void takeRow(const uint8_t* row);
  // The columns of a pending primary key lose their null indicators.
  void dropPrimaryKeyIndicators();
  // The column carries the nullable flag and a pending primary key names it.
  bool inPendingPrimaryKey(const CColumnInfo& column) const;
  // The column at `at` of the columns' list loses its null indicator: its value and
  // the columns behind it move down a byte when it had an indicator byte. Under the
  // list's lock.
  void dropIndicatorAt(int32_t at);
  int32_t alterColumns();
  // Creates the data file at `location` (full path); the mapped status.
  int32_t createFileAt(const uint8_t* request, const char* location);
  // FindIndexByColumnNames over the parsed names; throws std::bad_alloc.
  int32_t findIndex(const std::vector<std::string>& wanted, bool exact, bool unique);

  int32_t m_useCount = 0;
  char m_name[kNameChars + 1] = {};
  char m_newName[kNameChars + 1] = {};
  char m_oldName[kNameChars + 1] = {};
  char m_pendingLocation[kLocationChars + 1] = {};
  bool m_locationPending = false;
  char m_location[kLocationChars + 1] = {};
  uint32_t m_recordCount = 0;
  uint32_t m_tableFlags = 0;
  bool m_formatMark = false;
  CRecmgrDatabase* m_database;
  uint32_t m_engineFlags = 0;
  bool m_variableColumns = false;
  bool m_keepLocation = false;
  uint16_t m_tableId = 0;
  uint32_t m_recordLength = 0;
  uint16_t m_statRecordLength = 0;
  uint8_t m_fileVersion = 0;
  uint16_t m_preallocatedPages = 0;
  uint16_t m_reservedDuplicates = 0;
  bool m_createDataFile = true;
  char16_t m_wideName[kNameChars + 1] = {};
  CAttrib* m_attributes = nullptr;
  CColumns* m_columnsCollection = nullptr;
  CIndexes* m_indexes = nullptr;
  RecmgrArray* m_columns = nullptr;
  RecmgrArray* m_segments = nullptr;
  CColumnInfo* m_bookmark = nullptr;
  CIndexInfo* m_bookmarkSegment = nullptr;
  uint16_t m_pageSize = kDefaultPageSize;
  uint16_t m_changeCounter = 0;
  // The holders, and whether the list still holds its share.
  int32_t m_holders = 0;
  bool m_listed = true;
};
