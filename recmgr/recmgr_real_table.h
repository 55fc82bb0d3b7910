// The open-table interface, as the exports reach an open table: the six operations of
// the cursor contract first (a table handle serves wherever a cursor handle does), then
// the table's own. Pure virtual, slot order is declaration order, no virtual destructor
// (a table goes by its Close). Text arguments are terminated byte texts; results are
// record-access status codes. Column handles are the values the table's column cursor
// reports (its column 17).
#pragma once

#include <cstdint>

#include "recmgr/dict/recmgr_table.h"

struct IRecmgrTableInfo;

// The caller's raw-access record of a table (22 bytes, packed).
#pragma pack(push, 1)
struct RecmgrTavrinInfo {
  uint8_t* keyBuffer;
  uint8_t keyLength;
  int8_t keyNumber;
  void* filter;
  uint32_t filterLength;
};
#pragma pack(pop)
static_assert(sizeof(RecmgrTavrinInfo) == 22);

// Move codes of an open table; any other value moves next.
inline constexpr uint32_t kRecmgrMoveFirst = 0x80000000u;
inline constexpr uint32_t kRecmgrMoveLast = 0xC0000000u;
inline constexpr uint32_t kRecmgrMovePrevious = 0xF0000000u;

// An 8-byte position: a tag, then the record's physical position.
inline constexpr int32_t kRecmgrPositionSize = 8;
inline constexpr int32_t kRecmgrBookmarkSize = 4;

struct IRecmgrRealTable : IRecmgrTable {
  virtual int32_t SetIndex(const char* indexName) = 0;
  virtual int32_t MakeSeekKey(uint32_t column, const void* value, int32_t length, int32_t flags) = 0;
  virtual int32_t MakeFilterKey(uint32_t column, int32_t keyKind, const void* value, int32_t length,
                                int32_t flags) = 0;
  virtual int32_t CancelFilterKey(int32_t keyKind) = 0;
  virtual int32_t Seek(int32_t mode) = 0;
  // The 8-byte position of the current record into `position` (`size` bytes of room);
  // `*length` becomes 8.
  virtual int32_t GetPosition(void* position, int32_t size, int32_t* length) = 0;
  virtual int32_t GotoBookmark(const void* bookmark, int32_t length) = 0;
  virtual int32_t GetColumnInfo(void* cursorInformation) = 0;
  virtual int32_t GetForeignKeyInfo(void* cursorInformation, IRecmgrRealTable* other) = 0;
  virtual int32_t GetReferencingKeyInfo(void* cursorInformation) = 0;
  virtual int32_t GetIndexInfo(const char* indexName, void* cursorInformation) = 0;
  virtual int32_t InitUpdate(int32_t mode) = 0;
  virtual int32_t DeleteRecord() = 0;
  virtual int32_t UpdateRecord() = 0;
  virtual int32_t RefreshCurRecord() = 0;
  virtual int32_t CancelUpdate() = 0;
  virtual int32_t SetRange(uint32_t unused, const void* lowTerms, int16_t lowCount, const void* highTerms,
                           int16_t highCount) = 0;
  virtual int32_t CancelRange() = 0;
  virtual int32_t SetFilterOnColumns(const void* terms, int16_t count, int32_t append, int32_t* tag) = 0;
  virtual int32_t RemoveFilterFromColumns(int32_t tag, int32_t leading) = 0;
  virtual int32_t GetTavrinInfo(RecmgrTavrinInfo* information) = 0;
  virtual int32_t TvrCall(uint16_t operation, void* data, uint16_t* dataLength, void* key, uint8_t keyLength,
                          uint8_t keyNumber) = 0;
  virtual int32_t GetBlobSize(uint32_t column, int32_t* size) = 0;
  virtual int32_t GetTableOption(int32_t option, void* buffer, int32_t length) = 0;
  virtual int32_t SetTableOption(int32_t option, const char* value) = 0;
  virtual int32_t SetOwner(const char* ownerName, int32_t accessMode) = 0;
  // The 4-byte bookmark of an 8-byte position.
  virtual int32_t MakeBookmark(const void* position, void* bookmark) = 0;
  virtual int32_t FindPercentage(int32_t* percentage) = 0;
  virtual int32_t GetByPercentage(int32_t percentage) = 0;
  virtual int32_t GetRecordCount(int32_t* count) = 0;
  virtual int32_t SetColumn(uint32_t column, const void* value, int32_t length, int32_t sixth, int32_t nullFlag,
                            int32_t position, int32_t truncate) = 0;
  virtual int32_t CreateColumn(const char* name, const void* description, uint32_t* column) = 0;
  virtual int32_t SetColumnAlias(const char* name, int32_t flags, const char* secondName) = 0;
  virtual int32_t CreateForeignKey(const char* name, int32_t flags, const char* columns, const char* parent,
                                   const char* parentColumns) = 0;
  virtual int32_t CreateIndex(const char* name, int32_t flags, const char* columns, int32_t number) = 0;
  virtual int32_t CreateTrigger(const char* name, int32_t flags, int32_t order, const char* text) = 0;
  virtual int32_t DeleteColumn(const char* name) = 0;
  virtual int32_t DeleteForeignKey(const char* name) = 0;
  virtual int32_t DeleteIndexByNumber(int16_t number, uint8_t option) = 0;
  virtual int32_t DeleteIndex(const char* name) = 0;
  virtual int32_t GetColumnNull(const char* name, int32_t* isNull) = 0;
  virtual int32_t RetrieveColumnByName(const char* name, void* buffer, int32_t bufferLength, int32_t* length,
                                       intptr_t part) = 0;
  virtual int32_t SetColumnByName(const char* name, const void* value, int32_t length, int32_t nullFlag) = 0;
  virtual int32_t SetColumnNull(const char* name, int32_t isNull) = 0;
  virtual int32_t SetFileSpec(const void* specification) = 0;
  virtual int32_t GetFileSpec(void* specification) = 0;
  virtual int32_t MakeColumnNullable(const char* secondName) = 0;
  virtual int32_t GetTableInfo(IRecmgrTableInfo** information) = 0;
  virtual int32_t Rename(const char* newName) = 0;
  virtual int32_t ReadSecurityRecord(void* buffer, uint16_t* length) = 0;
  virtual int32_t WriteSecurityRecord(void* buffer, uint16_t* length) = 0;
  virtual int32_t CreateRITest(void** test) = 0;
  virtual int32_t ReplaceIndex(const char* oldName, const char* newName, int32_t flags, const char* columns,
                               int32_t number) = 0;
  virtual int32_t GetColumnDefinitionsEx(void** definitions, uint16_t* count) = 0;
  virtual int32_t GetColumnDefinitions(void** definitions, uint16_t* count) = 0;
  virtual int32_t SetColumnDefinitionsEx(const void* definitions, int32_t count) = 0;
  virtual int32_t SetColumnDefinitions(const void* definitions, int32_t count) = 0;
  virtual int32_t GetIndexDefinitions(void** definitions, uint16_t* count, int32_t third) = 0;
  virtual int32_t SetIndexDefinitions(const void* definitions, int32_t count, int32_t third) = 0;
  virtual int32_t GetTableLocation(char* buffer) = 0;
  virtual int32_t GetTableFlags(uint32_t* flags) = 0;
  virtual int32_t IsColumnNullable(const char* name, int32_t* nullable) = 0;
  virtual int32_t SetColumnNullable(const char* name, int32_t mode) = 0;

 protected:
  ~IRecmgrRealTable() = default;
};
