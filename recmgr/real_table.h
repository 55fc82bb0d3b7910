// CRealTable: one open table of a database, the object behind a table handle. It holds
// the table's catalogue entry (held from open to close, so the definition stays as it
// was at open), the record-manager file of its data file with the session's client
// identifier, the record buffer, the current index (-1 physical order, -2 the bookmark
// pseudo-index, 0 and up an index of the table), the positioned flag, the open flags,
// the five key slots, the owner name and owner-from-file flag, the creation state and
// the bookmark bookkeeping. It answers the cursor contract with kind 1.
//
// The data file opens on the first operation that needs it (OpenDataFile). A table
// opened for creation writes its definition at Close, when it has columns.
//
// The navigation (moves, index choice, positions, bookmarks, percentages, the record
// count) is in real_table_navigation.cpp, the column values in real_table_values.cpp.
// Operations that later work fills answer -1001 and write nothing.
//
// Used by one thread at a time; tables of different sessions run in parallel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "recmgr/bookmark_map.h"
#include "recmgr/column_buffers.h"
#include "recmgr/dict/table.h"
#include "recmgr/recmgr_real_table.h"
#include "recmgr/record_call.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

class CColumnInfo;
class CRecmgrDatabase;
class CSession;
class CTableInfo;

inline constexpr int32_t kRecmgrBufferTooSmall = -1038;
inline constexpr int32_t kRecmgrBadColumnId = -1517;
inline constexpr int32_t kRecmgrNoCurrentPosition = -4991;
inline constexpr int32_t kRecmgrNotALongColumn = -1511;
inline constexpr int32_t kRecmgrChunkBeyondEnd = -4896;
inline constexpr int32_t kRecmgrNoUpdateGoingOn = -1609;
inline constexpr int32_t kRecmgrColumnNotNullable = -1504;
inline constexpr int32_t kRecmgrUnknownColumnName = -3078;
// The part argument that asks for the before image.
inline constexpr intptr_t kRecmgrPartBeforeImage = intptr_t(0xFFFFFFFE);

// Whether a table's data file opens through the database (its name and the session's
// credentials) rather than by path: the dictionary path names a server (from its third
// character to the next backslash) that is the database's server, in any letters.
bool RecmgrOpensByDatabase(const char* dictionaryPath, const char* serverName);

class CRealTable final : public CTable, public IRecmgrRealTable {
 public:
  static constexpr int16_t kPhysicalOrder = -1;
  static constexpr int16_t kBookmarkOrder = -2;
  static constexpr int32_t kKeySlotCount = 5;
  static constexpr size_t kOwnerChars = 8;
  enum class State : uint8_t { Open = 0, Created = 1, Altered = 2 };
  // Open flags: 1 and 2 open the data file exclusively, 4 by the session's access mode.
  static constexpr int32_t kOpenExclusive = 0x3;
  static constexpr int32_t kOpenByAccessMode = 0x4;

  // The database's open: a table of `name` with `openFlags`, in `*table` with its
  // handle; the lookup's failure, -1011.
  static int32_t Open(CRecmgrDatabase* database, CSession* session, const char* name, int32_t openFlags,
                      CRealTable** table, RecordCall& call = RecordCall::binding());
  // The database's open for creation: -3079 for a missing name or one over 20
  // characters, the right's refusal, the new entry's failure, -1011.
  static int32_t OpenForCreation(CRecmgrDatabase* database, CSession* session, const char* name,
                                 CRealTable** table, RecordCall& call = RecordCall::binding());

  // The cursor contract.
  int32_t Move(uint32_t code, intptr_t further1, intptr_t further2) override;
  int32_t RetrieveColumn(int32_t column, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                         intptr_t further) override;
  // Writes a created table with columns, closes the data file, drops the entry's hold
  // and frees the object; the definition work's status, else 0.
  int32_t Close() override;
  int32_t GetInfo(void* record) override;
  int32_t GetKind() override { return kRecmgrKindOpenTable; }
  int32_t GetCount() override;

  // The table's own operations.
  int32_t SetIndex(const char* indexName) override;
  int32_t MakeSeekKey(uint32_t, const void*, int32_t, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t MakeFilterKey(uint32_t, int32_t, const void*, int32_t, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t CancelFilterKey(int32_t) override { return kRecmgrNoTableGiven; }
  int32_t Seek(int32_t) override { return kRecmgrNoTableGiven; }
  // -1038 (nothing written) when `size` is below 8.
  int32_t GetPosition(void* position, int32_t size, int32_t* length) override;
  int32_t GotoBookmark(const void* bookmark, int32_t length) override;
  // A column cursor over the table's columns, described in the record with its handle.
  int32_t GetColumnInfo(void* cursorInformation) override;
  int32_t GetForeignKeyInfo(void*, IRecmgrRealTable*) override { return kRecmgrNoTableGiven; }
  int32_t GetReferencingKeyInfo(void*) override { return kRecmgrNoTableGiven; }
  // An index cursor (over the named index when given), described in the record with its
  // handle; -1404 and handle 0 for a name no index has.
  int32_t GetIndexInfo(const char* indexName, void* cursorInformation) override;
  // Modes 0 insert and 2 update start one; 4, 8, 16 and 32 only set the buffer flags.
  int32_t InitUpdate(int32_t mode) override;
  // The right 0x88 on the table first; the bookkeeping of the delete after it.
  int32_t DeleteRecord() override;
  // -1609 without an update started.
  int32_t UpdateRecord() override;
  int32_t RefreshCurRecord() override;
  int32_t CancelUpdate() override;
  int32_t SetRange(uint32_t, const void*, int16_t, const void*, int16_t) override { return kRecmgrNoTableGiven; }
  int32_t CancelRange() override { return kRecmgrNoTableGiven; }
  int32_t SetFilterOnColumns(const void*, int16_t, int32_t, int32_t*) override { return kRecmgrNoTableGiven; }
  int32_t RemoveFilterFromColumns(int32_t, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t GetTavrinInfo(RecmgrTavrinInfo*) override { return kRecmgrNoTableGiven; }
  int32_t TvrCall(uint16_t, void*, uint16_t*, void*, uint8_t, uint8_t) override { return kRecmgrNoTableGiven; }
  int32_t GetBlobSize(uint32_t column, int32_t* length) override;
  int32_t GetTableOption(int32_t, void*, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t SetTableOption(int32_t, const char*) override { return kRecmgrNoTableGiven; }
  int32_t SetOwner(const char*, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t MakeBookmark(const void* position, void* bookmark) override;
  int32_t FindPercentage(int32_t* percentage) override;
  int32_t GetByPercentage(int32_t percentage) override;
  int32_t GetRecordCount(int32_t* count) override;
  // Position and truncate flag as RovaSetColumn and RovaTruncateBlob give them.
  int32_t SetColumn(uint32_t column, const void* buffer, int32_t length, int32_t unused, int32_t nullFlag,
                    int32_t position, int32_t truncate) override;
  int32_t CreateColumn(const char*, const void*, uint32_t*) override { return kRecmgrNoTableGiven; }
  int32_t SetColumnAlias(const char*, int32_t, const char*) override { return kRecmgrNoTableGiven; }
  int32_t CreateForeignKey(const char*, int32_t, const char*, const char*, const char*) override {
    return kRecmgrNoTableGiven;
  }
  int32_t CreateIndex(const char*, int32_t, const char*, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t CreateTrigger(const char*, int32_t, int32_t, const char*) override { return kRecmgrNoTableGiven; }
  int32_t DeleteColumn(const char*) override { return kRecmgrNoTableGiven; }
  int32_t DeleteForeignKey(const char*) override { return kRecmgrNoTableGiven; }
  int32_t DeleteIndexByNumber(int16_t, uint8_t) override { return kRecmgrNoTableGiven; }
  int32_t DeleteIndex(const char*) override { return kRecmgrNoTableGiven; }
  int32_t GetColumnNull(const char* name, int32_t* value) override;
  int32_t RetrieveColumnByName(const char* name, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                               intptr_t further) override;
  int32_t SetColumnByName(const char* name, const void* buffer, int32_t length, int32_t nullFlag) override;
  int32_t SetColumnNull(const char* name, int32_t value) override;
  int32_t SetFileSpec(const void*) override { return kRecmgrNoTableGiven; }
  int32_t GetFileSpec(void*) override { return kRecmgrNoTableGiven; }
  int32_t MakeColumnNullable(const char*) override { return kRecmgrNoTableGiven; }
  int32_t GetTableInfo(IRecmgrTableInfo**) override { return kRecmgrNoTableGiven; }
  int32_t Rename(const char*) override { return kRecmgrNoTableGiven; }
  int32_t ReadSecurityRecord(void*, uint16_t*) override { return kRecmgrNoTableGiven; }
  int32_t WriteSecurityRecord(void*, uint16_t*) override { return kRecmgrNoTableGiven; }
  int32_t CreateRITest(void**) override { return kRecmgrNoTableGiven; }
  int32_t ReplaceIndex(const char*, const char*, int32_t, const char*, int32_t) override {
    return kRecmgrNoTableGiven;
  }
  int32_t GetColumnDefinitionsEx(void**, uint16_t*) override { return kRecmgrNoTableGiven; }
  int32_t GetColumnDefinitions(void**, uint16_t*) override { return kRecmgrNoTableGiven; }
  int32_t SetColumnDefinitionsEx(const void*, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t SetColumnDefinitions(const void*, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t GetIndexDefinitions(void**, uint16_t*, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t SetIndexDefinitions(const void*, int32_t, int32_t) override { return kRecmgrNoTableGiven; }
  int32_t GetTableLocation(char*) override { return kRecmgrNoTableGiven; }
  int32_t GetTableFlags(uint32_t*) override { return kRecmgrNoTableGiven; }
  int32_t IsColumnNullable(const char*, int32_t*) override { return kRecmgrNoTableGiven; }
  int32_t SetColumnNullable(const char*, int32_t) override { return kRecmgrNoTableGiven; }

  // Opens the data file unless the record buffer exists: from an absolute location, or
  // from the first of the database's data directories that has it. -1305 (the entry
  // re-read) when none has it, else 0 or the mapped failure.
  int32_t OpenDataFile();
  // The column of a column handle when it is one of this table's; else null and -1517.
  CColumnInfo* ResolveColumn(uint32_t handle, int32_t* status);
  // The bookkeeping of a delete of the current record and of an insert at a physical
  // position; 0 or -1011.
  int32_t NoteDeleted(const uint8_t* position);
  int32_t NoteInserted(uint32_t position);

  uint32_t handle() const { return m_tableHandle; }
  CTableInfo* entry() const { return m_entry; }
  CSession* session() const { return m_session; }
  int16_t currentIndex() const { return m_index; }
  bool positioned() const { return m_positioned; }
  State state() const { return m_state; }
  // The record buffer, empty until the data file opens.
  const std::vector<uint8_t>& record() const { return m_record; }
  // The owner name that opens a secured file (first 8 characters used), and whether the
  // name is asked of the record manager instead.
  void setOwnerName(const char* name);
  void setOwnerFromFile(bool on) { m_ownerFromFile = on; }

 private:
  CRealTable(CRecmgrDatabase* database, CSession* session, RecordCall& call);
  ~CRealTable() override;
  // The two-step lookup of open: the loaded entry, else once more after the database
  // re-read its row. The entry is held on success.
  int32_t lookUp(const char* name);
  void noteAccessTable(const char* name);
  uint8_t dataFileMode() const;
  // One open attempt at `path`, the owner name as the flag says; the engine's status.
  int32_t openAt(const char* path, bool byDatabase);
  uint16_t recordLength() const;
  // The move's engine status.
  int32_t moveFirst();
  int32_t moveLast();
  int32_t moveNext();
  int32_t movePrevious();
  // The record count of the statistics request; 0 or its mapped failure.
  int32_t statCount(int32_t* count);
  // The positioned flag and the answer of a positioning's engine status.
  int32_t positionedBy(int32_t status);
  uint8_t keyNumber() const { return uint8_t(m_index); }
  // The column access check for one cached right bit (read, insert, update).
  int32_t checkAccess(CColumnInfo* column, uint8_t bit);
  // An insert is pending: its values are in the column buffers, not in the file.
  bool insertPending() const { return m_updateMode == 0 && (m_buffersActive || m_buffersHandedOver); }
  // A long column's bytes of the current record, from `offset` on: at most `count`
  // into `target`, their number in `*got` (a chunk read past the end gives none).
  int32_t readLong(uint32_t offset, void* target, uint32_t count, uint32_t* got);
  // The null byte of the current record for a column of null mode 1: -3078, 6005, the
  // refused read check, -1603, the open's failure, else 0 and the byte at `*at`.
  int32_t nullByte(const char* name, uint8_t** at);
  // The long value of the current record into its column buffer, once per update.
  int32_t loadLongValue(CColumnInfo* column, RecmgrColumnBuffer* entry);
  int32_t setLongValueLength(CColumnInfo* column, RecmgrColumnBuffer* entry, uint32_t length);
  // A variable text's buffer: its 16-bit length, the text and two zero bytes.
  static void setVariableTextLength(RecmgrColumnBuffer* entry, uint32_t length);
  // The column buffers' type-21 entries, in column order.
  std::vector<RecmgrColumnBuffer*> blobEntries();
  // One entry for each of the table's columns, cleared.
  void resetBuffers();
  // The current record read again by its position: -1603 and -4991 count as success,
  // else the positioned flag follows the read.
  int32_t rereadCurrent();
  // The last column's note or variable text, and the type-21 values, written by chunks.
  int32_t writeLastLong();
  int32_t writeBlobs(bool update);
  int32_t retrieveLong(CColumnInfo* column, RecmgrColumnBuffer* entry, const uint8_t* source, uint8_t* out,
                       uint32_t bufferLength, uint32_t partOffset, bool partGiven, int32_t* returnedLength);

  CRecmgrDatabase* m_database;
  CSession* m_session;
  CTableInfo* m_entry = nullptr;
  CTvrnFile m_file;
  std::vector<uint8_t> m_record;
  int16_t m_index = kPhysicalOrder;
  bool m_positioned = false;
  uint8_t m_fileVersion = 0;
  int32_t m_openFlags = 0;
  State m_state = State::Open;
  bool m_keepData = true;
  std::unique_ptr<CBookmarkMap> m_bookmarks;
  // The update state: mode -1 none, 0 insert, 2 update of the current record.
  int32_t m_updateMode = -1;
  bool m_buffersActive = false;
  bool m_buffersHandedOver = false;
  bool m_handOver = false;
  CColumnBuffers m_buffers;
  std::vector<uint8_t> m_beforeImage;
  char m_ownerName[kOwnerChars + 1] = {};
  bool m_ownerFromFile = false;
  // Range start, range end, filter start, filter end, search key.
  std::array<std::vector<uint8_t>, kKeySlotCount> m_keySlots;
  uint32_t m_tableHandle = 0;
};
