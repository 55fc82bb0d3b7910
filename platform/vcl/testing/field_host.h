// FieldHost: a dataset for testing fields without a driver. It holds one record
// buffer and one old-value buffer (read in dsOldValue, written there too), records
// every SetFieldData it gets (field, state, bytes or null) and lets the test set its
// state. Prepare lays the record out for the fields it has: each data field a null
// byte and DataSize bytes, then the calculated area after BindFields. Like a driver,
// SetFieldData runs the field's Validate with the value before storing it and sends
// the field-change data event (not in dsCalcFields, dsFilter, dsNewValue). BLOB values
// live beside the record, reached through CreateBlobStream; a stream that wrote marks
// its field Modified when it goes. Not synchronised.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/binary_fields.h"

namespace vcl::testing {

class FieldHost : public TDataSet {
 public:
  using inherited = TDataSet;

  struct Write {
    String field;
    TDataSetState state;
    bool null;
    TBytes bytes;
  };

  void Create(TComponent* owner);

  // Binds the fields and lays the record out; the buffers start all null.
  void Prepare();
  void SetHostState(TDataSetState state) { SetState(state); }
  using TDataSet::BindFields;
  using TDataSet::CreateFields;
  using TDataSet::DestroyFields;
  using TDataSet::RestoreState;
  using TDataSet::SetDefaultFields;
  using TDataSet::SetTempState;

  // A field's stored native bytes (empty for null) in the record or the old record.
  TBytes Stored(TField* field, bool old = false) const;
  // Stores native bytes (nil: null) without going through the field.
  void Put(TField* field, const TBytes* bytes, bool old = false);
  const std::vector<Write>& Writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }
  const TBytes& Blob(TField* field) { return blobs_[field]; }
  void SetBlob(TField* field, const TBytes& bytes);

  int32_t init_field_defs_calls = 0;
  int32_t update_index_defs_calls = 0;
  int32_t close_blob_calls = 0;
  int32_t blob_streams = 0;

  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void CloseBlob(TField* field) override { ++close_blob_calls; }
  void UpdateIndexDefs() override { ++update_index_defs_calls; }

 protected:
  void InternalInitFieldDefs() override { ++init_field_defs_calls; }
  bool IsCursorOpen() override { return Active(); }
  // The host has no cursor: opening and closing it change nothing.
  void InternalOpen() override {}
  void InternalClose() override {}

 private:
  // Where the field's null byte is; -1 for a field Prepare did not see.
  int64_t SlotOf(const TField* field) const;
  std::vector<uint8_t>& Buffer(bool old) { return old ? old_record_ : record_; }
  const std::vector<uint8_t>& Buffer(bool old) const { return old ? old_record_ : record_; }

  std::map<const TField*, size_t> slots_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> old_record_;
  std::vector<Write> writes_;
  std::map<TField*, TBytes> blobs_;
};

}  // namespace vcl::testing
