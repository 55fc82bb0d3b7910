// CTableInfo: one table of a database's catalogue, the element that the table list
// keeps per X$File row. This holds what a row maps to: the name and its wide copy, the
// location, the table id, the record count (0 until the file's statistics are taken),
// the table flags (bit 31 the dictionary-table mark), the format mark (a row without
// flag 0x40), the change counter (row offsets 95-96) and the page size (4096 until read
// from the file). It owns its columns' element list (filled by the columns catalogue)
// and the bookmark pseudo-column, kept apart from that list, and carries the record
// length under construction and the variable-column flag.
//
// Used under its database's serialisation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recmgr/dict/system_info.h"

class CAttrib;
class CColumnInfo;
class CColumns;
class CIndexInfo;
class CRecmgrDatabase;
struct RecmgrArray;

inline constexpr size_t kXFileRowSize = 97;
inline constexpr uint8_t kXFileDictionaryTable = 0x10;
inline constexpr uint8_t kXFileWrittenByLibrary = 0x40;
inline constexpr uint32_t kTableFlagDictionary = 0x80000000u;

// `text` blank-padded (or cut) to `width` bytes at `out`, as a row's name and location
// fields are written; no terminator.
void RecmgrPadField(uint8_t* out, const char* text, size_t width);

class CTableInfo final : public CSystemInfo {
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

  const char16_t* wideName() const { return m_wideName; }
  const char* location() const { return m_location; }
  void setLocation(const char* location);
  void setTableId(uint16_t id) { m_tableId = id; }
  uint32_t recordCount() const { return m_recordCount; }
  uint32_t tableFlags() const { return m_tableFlags; }
  void setTableFlags(uint32_t flags) { m_tableFlags = flags; }
  bool formatMark() const { return m_formatMark; }
  uint16_t changeCounter() const { return m_changeCounter; }
  uint16_t pageSize() const { return m_pageSize; }
  CRecmgrDatabase* database() const { return m_database; }
  // Gathers or refreshes the table's definition before the entry is handed out: the
  // entry holds no per-table collections yet, so there is nothing to read; 0.
  int32_t LoadDefinition() { return 0; }

  RecmgrArray*& columnsSlot() { return m_columns; }
  // The attributes catalogue of the entry's columns, or null; the entry owns it.
  CAttrib* attributes() const { return m_attributes; }
  // Takes ownership; the one it replaces is released.
  void setAttributes(CAttrib* attributes);
  // The columns collection that keeps the index names, or null; the entry owns it.
  CColumns* columnsCollection() const { return m_columnsCollection; }
  void setColumnsCollection(CColumns* columns);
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

  char m_name[kNameChars + 1] = {};
  char m_location[kLocationChars + 1] = {};
  uint32_t m_recordCount = 0;
  uint32_t m_tableFlags = 0;
  bool m_formatMark = false;
  CRecmgrDatabase* m_database;
  uint16_t m_tableId = 0;
  uint16_t m_pageSize = kDefaultPageSize;
  uint16_t m_changeCounter = 0;
  char16_t m_wideName[kNameChars + 1] = {};
  RecmgrArray* m_columns = nullptr;
  CColumnInfo* m_bookmark = nullptr;
  CAttrib* m_attributes = nullptr;
  CColumns* m_columnsCollection = nullptr;
  RecmgrArray* m_segments = nullptr;
  CIndexInfo* m_bookmarkSegment = nullptr;
  uint32_t m_recordLength = 0;
  bool m_variableColumns = false;
  bool m_createDataFile = true;
};
