// TVlSQLDataSet (unit Sqldataset): the dataset of the SQL package over one ODBC
// statement. It describes the result columns, lays out the record buffers (the record
// area in the columns' layout, the calculated fields, the BLOB cache, the trailer and a
// 4-byte bookmark) and hands every move, read and change to a cursor manager made at
// open: the cached manager for ctCached; ctDynamic comes with the server cursor manager.
//
// Subclasses make the statement (CreateHandle) and name the SQL text that changes are
// written back from (WriteBackSqlText). Not synchronised: a dataset belongs to one
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "components/core/data_set.h"
#include "components/sql/sql_api.h"
#include "platform/vcl/classes/component.h"
#include "platform/vcl/db/db_types.h"

namespace vcl {
class TStrings;
}

namespace vlsql {

class TSQLColumnInfo;
class TSQLColumnInfoCollection;
class TVlSQLCursorManager;
class TVlSqlDatabase;

// The statement a cursor manager's ApplyUpdates issues; utInit checks the row before an edit.
enum TUpdateType : uint8_t { utModify, utInsert, utDelete, utInit };

// The record layout handed to a cursor manager.
struct TRecordStruct {
  uint16_t RecBufSize;
  uint16_t BookmarkOfs;
  uint16_t BookmarkSize;
};

// An ODBC SQLSTATE: at most 5 characters.
using SQLStateString = std::string;

using TSQLDataSetOnSetFieldEvent = vcl::Event<void(vcl::TField* field, const void* buffer, bool& continue_write)>;

// The base of update objects: the dataset they belong to, their statements and their
// application of one change.
class VLSQL_API TVlDataSetUpdateObject : public vcl::TComponent {
 public:
  using inherited = vcl::TComponent;

  virtual vcl::TDataSet* GetDataSet() = 0;
  virtual void SetDataSet(vcl::TDataSet* value) = 0;
  virtual vcl::TStrings* GetSQL(vcl::TUpdateKind update_kind) = 0;
  virtual void Apply(vcl::TUpdateKind update_kind) = 0;
};

// The parameter type of an ODBC procedure-column kind.
VLSQL_API vcl::TParamType ParamTypeOfColumnKind(int16_t column_kind);

class VLSQL_API TVlSQLDataSet : public vl::TVlDataSet {
 public:
  using inherited = vl::TVlDataSet;

  void Create(vcl::TComponent* owner);
  void Destroy() override;

  void* Handle() const { return FHandle; }
  void* DBHandle();
  TVlSqlDatabase* Database() { return GetSqlDatabase(); }
  TVlDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  void SetUpdateObject(TVlDataSetUpdateObject* value);
  const TSQLDataSetOnSetFieldEvent& OnSetField() const { return FOnSetField; }
  void SetOnSetField(const TSQLDataSetOnSetFieldEvent& handler) { FOnSetField = handler; }
  vl::TVlCursorType CursorType() const { return FCursorType; }
  void SetCursorType(vl::TVlCursorType value);
  vl::TVlEngineCursor EngineCursor() const { return FEngineCursor; }
  bool BookmarksEnabled() const { return FBookmarksEnabled; }
  void SetBookmarksEnabled(bool value);
  bool LoadBlobOnOpen() const { return FLoadBlobOnOpen; }
  TVlSQLCursorManager* CursorManager() const { return FCursorManager; }
  int32_t BlobCount() const { return FBlobCount; }
  vcl::TGetResult LastPriorResult() const { return FLastPriorResult; }
  void SetLastPriorResult(vcl::TGetResult value) { FLastPriorResult = value; }

  // Raise EVlSqlEngineError for `ret_code` on the statement unless it is a success (with info).
  void Check(void* handle, int16_t ret_code);
  void Check(int16_t ret_code) { Check(FHandle, ret_code); }
  // The check of an execution that opens the cursor (see ExecuteCursorRule).
  void CheckExecuteCursor(int16_t ret_code);
  SQLStateString GetSQLState(int16_t ret_code);
  TSQLColumnInfoCollection* GetColumns();
  void AddFieldDesc(TSQLColumnInfo* info, bool required);
  void SetFieldConstrains();

  // The SQL text whose table changes are written to; EInvalidCast unless a subclass
  // that has one answers it.
  virtual std::string WriteBackSqlText();

  vl::TVlAbsSession* GetDefaultSession() override;
  vl::TVlAbsSessionList* GetSessions() override;

  bool GetFieldData(vcl::TField* field, void* buffer) override;
  void SetFieldData(vcl::TField* field, const void* buffer) override;
  using vcl::TDataSet::GetFieldData;
  using vcl::TDataSet::SetFieldData;
  int32_t CompareBookmarks(const vcl::TBookmark& a, const vcl::TBookmark& b) override;
  bool IsSequenced() override;
  void SetRecNo(int32_t value) override;
  void InsertRecord(std::initializer_list<vcl::Variant> values) override;
  void AppendRecord(std::initializer_list<vcl::Variant> values) override;

  bool AreBookMarksEnabled() override { return FBookmarksEnabled; }
  bool DoFiltering(vcl::TRecordBuffer buffer) override;
  bool GetActiveRecBuf(vcl::TRecordBuffer& buffer) override;
  const std::vector<uint8_t>& GetBlobData(vcl::TField* field, vcl::TRecordBuffer buffer) override;
  void SetBlobData(vcl::TField* field, vcl::TRecordBuffer buffer, const std::vector<uint8_t>& value) override;
  // The journal's entries carry no BLOB values until the BLOB column statements exist.
  void VlGetBlobColumns(vl::TRecCacheUpdateInfo*) override {}
  void VlPutBlobColumns(vl::TRecCacheUpdateInfo*) override {}
  bool IsHandleNull() override { return FHandle == nullptr; }
  bool IsMayBeSlow() override;
  void InitBufferPointers(bool reset) override;
  void CacheUpdatesApplyModified(vl::TRecCacheUpdateInfo* info) override;
  void CacheUpdatesApplyInserted(vl::TRecCacheUpdateInfo* info) override;
  void CacheUpdatesApplyDeleted(vl::TRecCacheUpdateInfo* info) override;
  vcl::TGetResult VlInternalMoveFirst(bool do_check) override;
  vcl::TGetResult VlInternalMoveLast(bool do_check) override;
  vcl::TGetResult VlInternalMoveNext(bool do_check) override;
  vcl::TGetResult VlInternalMovePrev(bool do_check) override;
  vcl::TGetResult VlGetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool do_check) override;
  void VlInternalEdit() override;
  void VlInternalPost() override;
  void VlInternalCancel() override;
  void VlInternalAddRecord(vcl::TRecordBuffer buffer, bool append) override;
  void VlInternalInsert() override;
  void VlInternalDelete() override;
  void VlInternalRefresh() override;
  void VlInternalGotoBookmark(const void* bookmark) override;
  bool VlInternalBookmarkValid(const void* bookmark) override;

  // For the cursor managers.
  vcl::TRecordBuffer ActiveRecordBuffer() const { return ActiveBuffer(); }
  uint16_t RecordSizeOfColumns() const { return FRecordSize; }
  uint16_t BlobCacheOffset() const { return FBlobCacheOfs; }

 protected:
  // The update object going away forgets it.
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() override;
  bool GetCanModify() override;
  int32_t GetRecordCount() override;

  // The statement with its result, or null when there is none; the query and the
  // stored procedure make theirs.
  virtual void* CreateHandle() { return nullptr; }
  // A new cursor manager of the cursor type over the statement, in the record layout.
  void RenewCursorManager();
  // Frees the statement; the query also drops its parameter descriptors.
  virtual void DestroyHandle();
  void CheckHandle();
  TVlSqlDatabase* GetSqlDatabase();

  bool FFirstRecord = true;
  bool FLastRecord = false;
  vcl::TGetResult FLastPriorResult = vcl::grOK;
  TSQLColumnInfoCollection* FColumns = nullptr;
  TSQLDataSetOnSetFieldEvent FOnSetField;
  TVlSQLCursorManager* FCursorManager = nullptr;
  TVlDataSetUpdateObject* FUpdateObject = nullptr;
  vl::TVlCursorType FCursorType = vl::ctCached;
  vl::TVlEngineCursor FEngineCursor = vl::ecDynamic;
  int32_t FBlobCount = 0;
  bool FBookmarksEnabled = true;
  vcl::AnsiString FCursorName;
  bool FPrepared = false;
  void* FHandle = nullptr;
  bool FLoadBlobOnOpen = true;

 private:
  friend class TVlSQLCursorManager;
  // Inserts a new row through the manager and the platform's add of `values`.
  void AddRecordThroughManager(std::initializer_list<vcl::Variant> values, bool append);
  vcl::TGetResult ReadRecord(vcl::TRecordBuffer buffer, vcl::TGetMode get_mode, bool do_check);
  void DumpGetRecord(int count, vcl::TGetResult result, vcl::TGetMode orig_mode, vcl::TGetMode mode, bool accept);
  // The manager's copies of a journal entry's records.
  void CopyEntryRecords(vl::TRecCacheUpdateInfo* info);
};

}  // namespace vlsql
