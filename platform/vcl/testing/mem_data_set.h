// MemDataSet: a dataset driver over an in-memory table, for testing the engine and
// whatever is written against TDataSet. The table is its FieldDefs and rows that
// outlive Close; each row has a stable 4-byte id, which is its bookmark.
//
// A record buffer holds, one after the other: the row bytes (each field's native
// format at its place), one null flag per field definition, the calculated area
// (CalcFieldsSize) and a trailer: the bookmark flag and the row id. BLOB values live
// beside the buffer, reached through CreateBlobStream (memory streams). The cursor is
// a row index, -1 and the row count being the cracks before the first and after the
// last row; gmCurrent on a crack answers grBOF or grEOF.
//
// GetRecord applies OnFilterRecord (under dsFilter, for gmNext and gmPrior while
// Filtered) and then computes the calculated fields (GetCalcFields). Lookup scans the
// rows. Like any driver, SetFieldData runs the field's Validate and sends the
// field-change data event; it raises SNotEditing outside the editing and calculating
// states.
//
// Fault rules make a hook raise (EDatabaseError or another exception), or GetRecord
// answer grError, on its n-th call after the rule is added. A HookRecorder attached through SetRecorder
// receives each hook and data event as it happens. Not synchronised.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/vcl/db/binary_fields.h"
#include "platform/vcl/db/data_set.h"

namespace vcl::testing {

class HookRecorder;

class MemDataSet : public TDataSet {
 public:
  using inherited = TDataSet;

  // kRaise raises EDatabaseError, kRaiseOther EConvertError; kGrError makes GetRecord
  // answer grError.
  enum FaultKind : uint8_t { kRaise, kRaiseOther, kGrError };

  void Create(TComponent* owner);

  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }

  // `hook` is the hook's name ("InternalPost", "GetRecord", ...); `call` counts from 1.
  void AddFault(const std::string& hook, int32_t call, FaultKind kind);
  void ClearFaults() { faults_.clear(); }
  void SetRecorder(HookRecorder* recorder) { recorder_ = recorder; }
  // The name of a buffer in the ring at this moment: "B0".."Bn", "Calc" or "X".
  std::string BufferName(const void* buffer) const;

  // The engine's state changes, for tests that need a state the engine gives only to
  // drivers (dsSetKey).
  void ForceState(TDataSetState state) { SetState(state); }

  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void DataEvent(TDataEvent event, intptr_t info) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int32_t CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool FindRecord(bool restart, bool go_forward) override;
  Variant Lookup(const String& key_fields, const Variant& key_values, const String& result_fields) override;
  void SetRecNo(int32_t value) override;

 protected:
  void InternalInitFieldDefs() override {}
  bool IsCursorOpen() override { return open_; }
  void InternalOpen() override;
  void InternalClose() override;
  void SetBufListSize(int32_t size) override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  int32_t GetRecordSize() override { return static_cast<int32_t>(row_size_); }
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  bool GetCanModify() override { return !read_only_; }
  int32_t GetRecNo() override;
  int32_t GetRecordCount() override;

 private:
  friend class MemBlobStream;

  struct Row {
    uint32_t id = 0;
    std::vector<uint8_t> bytes;  // the row bytes and the null flags
    std::vector<TBytes> blobs;   // one per BLOB field definition
  };
  struct Fault {
    std::string hook;
    int32_t call;
    FaultKind kind;
  };

  // Tracing: a recorder attached or fault rules set; otherwise the hooks skip the
  // bookkeeping.
  bool Tracing() const { return recorder_ != nullptr || !faults_.empty(); }
  // Counts the hook's call: answers true when a grError rule fires, raises (recording
  // "<line> raises") for a raising rule.
  bool Faulted(const std::string& hook, const std::string& line);
  void Record(const std::string& line);
  // A hook's entry: its fault rules, then its line.
  template <class Line>
  void Enter(const char* hook, Line&& line) {
    if (!Tracing()) return;
    const std::string text = line();
    Faulted(hook, text);
    Record(text);
  }
  void Layout();
  // The buffer the fields read and write in the current state; nil for none.
  TRecordBuffer RecordOf(TDataSetState state) const;
  uint32_t RowId(const uint8_t* buffer) const;
  void SetRowId(uint8_t* buffer, uint32_t id);
  int64_t IndexOf(uint32_t id) const;
  void Fill(TRecordBuffer buffer, const Row& row);
  Row RowOf(TRecordBuffer buffer);
  void InsertRow(size_t position, TRecordBuffer buffer);
  // OnFilterRecord's answer for `buffer`; with `always` also while not Filtered.
  bool Accept(TRecordBuffer buffer, bool always);
  int32_t BlobSlot(const TField* field) const;
  std::vector<TBytes>& Blobs(const uint8_t* buffer);

  std::vector<Row> rows_;
  uint32_t next_id_ = 1;
  int64_t cursor_ = -1;
  bool open_ = false;
  bool read_only_ = false;

  // Layout, from the field definitions.
  std::vector<size_t> offsets_;
  std::vector<size_t> sizes_;
  std::vector<int32_t> blob_slots_;  // per definition, -1 for a non-BLOB one
  size_t null_start_ = 0;
  size_t row_size_ = 0;
  size_t calc_start_ = 0;
  size_t trailer_start_ = 0;
  size_t buffer_size_ = 0;

  std::map<const uint8_t*, std::vector<TBytes>> buffer_blobs_;
  TRecordBuffer filter_buffer_ = nullptr;
  std::vector<uint8_t> old_record_;
  const void* calc_allocation_ = nullptr;
  int32_t list_size_ = 0;

  std::vector<Fault> faults_;
  std::map<std::string, int32_t> calls_;
  HookRecorder* recorder_ = nullptr;
};

// A MemDataSet named "Table1" with Id (integer), Name (string of 20) and Data (BLOB),
// holding r1, r2, r3 (Id 1-3, Name "r1".."r3", Data "blob1".."blob3"); closed.
MemDataSet* NewSampleMemDataSet(TComponent* owner = nullptr);

}  // namespace vcl::testing
