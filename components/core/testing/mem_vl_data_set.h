// TMemVlDataSet: a TVlDataSet over an in-memory row table, for testing the abstract
// dataset the way a driver uses it. The table is its FieldDefs and rows that outlive
// Close; each row has a stable 4-byte id, its bookmark (BookmarkSize is settable, the
// bytes past the id are zero), and its BLOB values beside it.
//
// Record data: each non-BLOB field's native bytes at its place, then one state byte
// per field definition: 0 null, 1 a value (for a BLOB: the row's), 2 for a BLOB whose
// value a write stream left in the buffer's BLOB cache. The moves are built on
// GetRecordInTempBuf; gmNext and gmPrior skip what DoFiltering rejects. Posts verify
// the check constraints and field writes the field's, as the drivers do. Its BLOB stream serves a cached value when the base allows, else
// reads the row and caches it in the active buffer.
//
// In cached mode the base filters and merges; the moves then never filter. The journal's
// BLOB lists hold one item per field definition (the row's bytes for a BLOB of a record
// that is not an insert); the appliers write the entry's record to the rows, a BLOB
// as its buffer shows it.
//
// Fault rules make an operation raise (EDatabaseError or another exception) on its
// n-th call after the rule is added; the operations and their results are written to
// a HookRecorder through its Log. Sessions are the fake driver's. Not synchronised.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "components/core/data_set.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace vcl::testing {
class HookRecorder;
}

namespace vl::testing {

class TMemVlBlobStream;

class TMemVlDataSet : public TVlDataSet {
 public:
  using inherited = TVlDataSet;
  using FaultKind = vcl::testing::MemDataSet::FaultKind;

  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  void SetReadOnly(bool value) { read_only_ = value; }
  void SetBookmarkBytes(int32_t size) { bookmark_bytes_ = size; }
  // Record data beyond the fields, to test layouts.
  void SetExtraRecordBytes(int32_t size) { extra_bytes_ = size; }
  void SetRecorder(vcl::testing::HookRecorder* recorder) { recorder_ = recorder; }
  // `hook` is the operation's name ("VlInternalPost", ...); `call` counts from 1.
  void AddFault(const std::string& hook, int32_t call, FaultKind kind);
  // The cursor position: -1 and RowCount are the cracks.
  int64_t Cursor() const { return cursor_; }

  // The protected layout and buffers, for tests.
  uint16_t RecordSizeField() const { return FRecordSize; }
  uint16_t BookmarkOfs() const { return FBookmarkOfs; }
  uint16_t RecInfoOfs() const { return FRecInfoOfs; }
  uint16_t BlobCacheOfs() const { return FBlobCacheOfs; }
  uint16_t RecBufSize() const { return FRecBufSize; }
  bool IsDatasetEmpty() const { return FIsDatasetEmpty; }
  void SetIsDatasetEmpty(bool value) { FIsDatasetEmpty = value; }
  bool CanModifyField() const { return FCanModify; }
  void SetCanModifyField(bool value) { FCanModify = value; }
  void SetExpIndex(bool value) { FExpIndex = value; }
  void SetFilterBuffer(vcl::TRecordBuffer buffer) { FFilterBuffer = buffer; }
  void ForceState(vcl::TDataSetState state) { SetState(state); }
  TRecInfo RecInfoOf(vcl::TRecordBuffer buffer) const { return RecInfo(buffer); }
  using inherited::AllocRecordBuffer;
  using inherited::ClearCalcFields;
  using inherited::FreeRecordBuffer;
  using inherited::InitRecord;
  using inherited::InternalInitRecord;
  using inherited::InternalRefresh;
  using inherited::CheckDBSessionName;
  using inherited::GetRecord;
  using inherited::InternalGotoBookmark;
  using inherited::InternalMoveFirst;
  using inherited::InternalMoveLast;
  using inherited::InternalMoveNext;
  using inherited::InternalMovePrev;
  using inherited::GetNewBookmark;
  TRecCacheUpdateInfoList* Journal() const { return FCacheUpdateList; }
  // The BLOB values of the row with `id` (empty when there is none).
  std::vector<std::vector<uint8_t>> RowBlobs(int32_t id) const;

  bool GetFieldData(vcl::TField* field, void* buffer) override;
  void SetFieldData(vcl::TField* field, const void* buffer) override;
  using vcl::TDataSet::GetFieldData;
  using vcl::TDataSet::SetFieldData;
  vcl::TStream* CreateBlobStream(vcl::TField* field, vcl::TBlobStreamMode mode) override;
  int32_t CompareBookmarks(const vcl::TBookmark& a, const vcl::TBookmark& b) override;

  TVlAbsSession* GetDefaultSession() override;
  TVlAbsSessionList* GetSessions() override;
  bool IsHandleNull() override { return !open_; }
  void InitBufferPointers(bool get_props) override;
  void PrepareCursor() override;
  void Disconnect() override;
  vcl::TGetResult VlInternalMoveFirst(bool do_check) override;
  vcl::TGetResult VlInternalMoveLast(bool do_check) override;
  vcl::TGetResult VlInternalMoveNext(bool do_check) override;
  vcl::TGetResult VlInternalMovePrev(bool do_check) override;
  vcl::TGetResult VlGetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool do_check) override;
  void VlInternalPost() override;
  void VlInternalCancel() override;
  void VlInternalAddRecord(vcl::TRecordBuffer buffer, bool append) override;
  void VlInternalInsert() override;
  void VlInternalEdit() override;
  void VlInternalDelete() override;
  void VlInternalRefresh() override;
  void VlGetBlobColumns(TRecCacheUpdateInfo* info) override;
  void VlPutBlobColumns(TRecCacheUpdateInfo* info) override;
  void CacheUpdatesApplyModified(TRecCacheUpdateInfo* info) override;
  void CacheUpdatesApplyInserted(TRecCacheUpdateInfo* info) override;
  void CacheUpdatesApplyDeleted(TRecCacheUpdateInfo* info) override;
  void VlInternalGotoBookmark(const void* bookmark) override;
  bool VlInternalBookmarkValid(const void* bookmark) override;
  // Scans the rows from the first; with `sync_cursor` the cursor stays on the match.
  bool LocateRecord(const vcl::AnsiString& key_fields, const vcl::Variant& key_values, vcl::TLocateOptions options,
                    bool sync_cursor) override;
  int32_t LocateRecordCalls() const { return locate_calls_; }
  // The last LocateRecord's `sync_cursor` and the screen's cursor when it began.
  bool LastSyncCursor() const { return last_sync_cursor_; }
  int16_t ScreenCursorAtLocate() const { return screen_cursor_at_locate_; }
  void SetGettingRecord(bool value) { FGettingRecord = value; }
  void SetShouldCheckForEmpty(bool value) { FShouldCheckForEmpty = value; }
  TExprParser* FilterParser() const { return FFilterParser; }
  TParseVerifier* FilterVerifier() const { return FFilterParseVerifier; }
  int32_t CheckItemCount() const;
  int32_t DefaultItemCount() const;
  int32_t CheckItemFieldNum(int32_t index) const;

 protected:
  void InternalInitFieldDefs() override {}
  bool IsCursorOpen() override { return open_; }
  void InternalOpen() override;
  void InternalClose() override;
  int32_t GetRecordCount() override;

 private:
  friend class TMemVlBlobStream;

  struct Row {
    int32_t id = 0;
    std::vector<uint8_t> bytes;               // FRecordSize bytes
    std::vector<std::vector<uint8_t>> blobs;  // one per BLOB field definition
  };
  struct Fault {
    std::string hook;
    int32_t call;
    FaultKind kind;
  };

  void Enter(const std::string& hook, const std::string& line);
  void Log(const std::string& line);
  void Layout();
  int32_t RowIdOf(const uint8_t* buffer) const;
  int64_t IndexOf(int32_t id) const;
  // The index of the row an applied entry names; SRecordNotFound when it is gone.
  size_t AppliedRow(const TRecCacheUpdateInfo* info);
  void EnterApplier(const std::string& hook, const TRecCacheUpdateInfo* info);
  bool Filters() { return Filtered() && !CachedUpdates(); }
  void Fill(vcl::TRecordBuffer buffer, size_t index);
  Row RowOf(vcl::TRecordBuffer buffer) const;
  void InsertRow(size_t position, vcl::TRecordBuffer buffer);
  void WriteValue(vcl::TRecordBuffer record, vcl::TField* field, const void* buffer);
  uint8_t& StateByte(vcl::TRecordBuffer buffer, const vcl::TField* field) const;
  int32_t BlobIndex(const vcl::TField* field) const;
  vcl::TRecordBuffer RecordOf();

  std::vector<Row> rows_;
  int32_t next_id_ = 1;
  int64_t cursor_ = -1;
  bool open_ = false;
  bool read_only_ = false;
  int32_t bookmark_bytes_ = 4;
  int32_t extra_bytes_ = 0;
  int32_t locate_calls_ = 0;
  bool last_sync_cursor_ = false;
  int16_t screen_cursor_at_locate_ = 0;

  std::vector<size_t> offsets_;
  std::vector<size_t> sizes_;
  std::vector<int32_t> blob_index_;  // per definition, -1 for a non-BLOB one
  size_t state_start_ = 0;

  std::vector<Fault> faults_;
  std::map<std::string, int32_t> calls_;
  vcl::testing::HookRecorder* recorder_ = nullptr;
};

// A TMemVlDataSet named `name` with Id (integer), Name (string of 20) and Data
// (BLOB), holding r1, r2, r3 (Id 1-3, Name "r1".."r3", Data "blob1".."blob3"); closed.
TMemVlDataSet* NewSampleMemVlDataSet(vcl::TComponent* owner = nullptr, const vcl::String& name = u"Table1");

}  // namespace vl::testing
