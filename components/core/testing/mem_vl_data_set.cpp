/*
 * Keeps a table of rows in memory and serves it to the abstract dataset through its driver hooks.
 * Opening lays out the record from the field definitions; Fill copies a row into a record buffer,
 * field writes change that buffer, and posts or the cached-update appliers turn it back into a row
 * with RowOf. A buffer finds its row by the id in its bookmark, while cursor_ is a plain index
 * into the table. Enter, called at the start of the logged operations, records them and raises
 * injected faults before they change anything.
 */
#include "components/core/testing/mem_vl_data_set.h"

#include <algorithm>
#include <cstring>

#include "components/core/blob_stream.h"
#include "components/core/cache_update_info.h"
#include "components/core/constraints.h"
#include "components/core/testing/fake_driver.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/db/blob_fields.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_classes.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/forms/screen.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/hook_recorder.h"
#include "platform/win32/utf.h"

namespace vl::testing {

namespace {

std::string Utf8(const vcl::String& text) { return vqwin::to_utf8_replacing(text); }

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

// The value of one BLOB field of one record buffer, held while the stream lives.
class TMemVlBlobStream : public TVlBlobStream {
 public:
  using inherited = TVlBlobStream;

  // data_set_ must be set before Load, which reads through it. If the base leaves FOpened false,
  // the stream holds nothing, Write returns 0 and Destroy stores nothing.
  void Create(TMemVlDataSet* data_set, vcl::TBlobField* field, vcl::TBlobStreamMode mode) {
    inherited::Create(field, mode);
    data_set_ = data_set;
    if (!FOpened) return;
    // A write stream replaces the value, even with nothing written.
    if (mode == vcl::bmWrite) {
      // Makes Destroy store the still empty value, so opening for write and closing again turns
      // the field null.
      FModified = true;
    } else {
      FBlobData = Load();
    }
    FBlobSize = static_cast<int32_t>(FBlobData.size());
    FIsBlobSizeFilled = true;
  }

  // A written value reaches the record buffer only here, so it can't be seen there until the
  // stream is freed. State 2 sends later readers and RowOf to the BLOB cache; an empty value
  // becomes null.
  void Destroy() override {
    if (FOpened && FModified) {
      data_set_->SetBlobData(FField, FBuffer, FBlobData);
      data_set_->StateByte(FBuffer, FField) = FBlobData.empty() ? 0 : 2;
    }
    inherited::Destroy();
  }

  // With 5 bytes and the position at 3, a request for 10 copies 2. A position past the end or a
  // negative count gives 0; the inner max keeps the upper bound of clamp from falling below the
  // lower.
  int32_t Read(void* buffer, int32_t count) override {
    const auto size = static_cast<int32_t>(FBlobData.size());
    const int32_t n = std::clamp(size - FPosition, 0, std::max(count, 0));
    if (n > 0) std::memcpy(buffer, FBlobData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }

  // Overwrites in place and grows the value as needed: 4 bytes at position 3 of a 5-byte value
  // make it 7 long. If the position lies past the end, resize fills the gap with zeros.
  int32_t Write(const void* buffer, int32_t count) override {
    if (!FOpened || count <= 0) return 0;
    const auto end = static_cast<size_t>(FPosition) + static_cast<size_t>(count);
    if (FBlobData.size() < end) FBlobData.resize(end);
    std::memcpy(FBlobData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    FBlobSize = static_cast<int32_t>(FBlobData.size());
    FModified = true;
    return count;
  }

  int32_t GetBlobSize() override { return static_cast<int32_t>(FBlobData.size()); }

  // Cuts the value at the current position; at position 0 it becomes empty, which Destroy stores
  // as null.
  void Truncate() override {
    FBlobData.resize(static_cast<size_t>(FPosition));
    FBlobSize = FPosition;
    FModified = true;
  }

 private:
  // The value the buffer shows: one a stream left there, the cached one when the base
  // allows, else the row's, cached in the active buffer.
  std::vector<uint8_t> Load() {
    const uint8_t state = data_set_->StateByte(FBuffer, FField);
    if (state == 2 || FField->Modified()) return data_set_->GetBlobData(FField, FBuffer);
    if (state == 0) return {};
    if (FCached) {
      // An empty cached value can't be told from nothing cached, so it falls through to the row.
      const std::vector<uint8_t>& cached = data_set_->GetBlobData(FField, FBuffer);
      if (!cached.empty()) return cached;
    }
    const int64_t index = data_set_->IndexOf(data_set_->RowIdOf(FBuffer));
    if (index < 0) return {};
    std::vector<uint8_t> value =
        data_set_->rows_[static_cast<size_t>(index)].blobs[static_cast<size_t>(data_set_->BlobIndex(FField))];
    if (data_set_->CacheBlobs()) data_set_->SetBlobData(FField, FBuffer, value);
    return value;
  }

  TMemVlDataSet* data_set_ = nullptr;
};

// `call` is relative to the calls counted so far: with 2 counted, a rule for call 1 fires on the
// third. The count then moves past it, so a rule fires once.
void TMemVlDataSet::AddFault(const std::string& hook, int32_t call, FaultKind kind) {
  faults_.push_back({hook, calls_[hook] + call, kind});
}

void TMemVlDataSet::Log(const std::string& line) {
  if (recorder_ != nullptr) recorder_->Log(line);
}

// Calls are counted only while rules exist; this loses nothing, because AddFault starts from the
// count as it stands. The line marked "raises" is logged before the throw, so the trace shows the
// failed call too.
void TMemVlDataSet::Enter(const std::string& hook, const std::string& line) {
  if (!faults_.empty()) {
    const int32_t call = ++calls_[hook];
    for (const Fault& fault : faults_) {
      if (fault.hook != hook || fault.call != call) continue;
      Log(line + " raises");
      const vcl::String name(hook.begin(), hook.end());
      if (fault.kind == FaultKind::kRaiseOther) throw vcl::EConvertError(u"Fault in %s", {name});
      throw vcl::EDatabaseError(u"Fault in %s", {name});
    }
  }
  Log(line);
}

// Layout.

void TMemVlDataSet::Layout() {
  // Places fields in definition order, then one state byte for each, then the extra bytes. Data
  // sizes of 4, 21 and 0 give offsets 0, 4 and 25; the state bytes start at 25 and the record size
  // is 28 without extra bytes.
  const int32_t count = FieldDefs()->Count();
  offsets_.assign(static_cast<size_t>(count), 0);
  sizes_.assign(static_cast<size_t>(count), 0);
  blob_index_.assign(static_cast<size_t>(count), -1);
  size_t offset = 0;
  int32_t blobs = 0;
  for (int32_t i = 0; i < count; ++i) {
    vcl::TFieldDef* def = FieldDefs()->Items(i);
    vcl::TFieldClass field_class = vcl::DefaultFieldClass(def->DataType());
    if (field_class == nullptr) {
      vcl::DatabaseErrorFmt(vcl::SFieldTypeUnsupported, {def->Name(), vcl::Name(def->DataType())}, this);
    }
    // A temporary field object without an owner tells the data size and whether the type is a
    // BLOB. Its size is set first, as the data size can depend on it.
    vcl::Scoped<vcl::TField> probe(field_class(nullptr));
    probe->SetSize(def->Size());
    offsets_[static_cast<size_t>(i)] = offset;
    sizes_[static_cast<size_t>(i)] = static_cast<size_t>(probe->DataSize());
    if (probe->IsBlob()) blob_index_[static_cast<size_t>(i)] = blobs++;
    offset += sizes_[static_cast<size_t>(i)];
  }
  state_start_ = offset;
  const size_t size = offset + static_cast<size_t>(count) + static_cast<size_t>(extra_bytes_);
  // FRecordSize has 16 bits, so the value is capped instead of wrapping: 70000 would otherwise
  // become 4464.
  FRecordSize = static_cast<uint16_t>(std::min<size_t>(size, 65535));
}

void TMemVlDataSet::InternalOpen() {
  Enter("InternalOpen", "InternalOpen");
  Layout();
  SetBookmarkSize(bookmark_bytes_);
  FCanModify = !read_only_;
  if (DefaultFields()) CreateFields();
  BindFields(true);
  cursor_ = -1;
  // Set before the base runs its part, because IsCursorOpen and IsHandleNull answer from this
  // flag.
  open_ = true;
  try {
    InitBufferPointers(true);
    inherited::InternalOpen();
  } catch (...) {
    // Undoes the steps in reverse, unbinding the fields before destroying the default ones, so
    // that a failed open leaves the dataset closed and the error goes on to the caller.
    open_ = false;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    throw;
  }
}

void TMemVlDataSet::InternalClose() {
  Enter("InternalClose", "InternalClose");
  inherited::InternalClose();
  // Cleared last, so IsHandleNull still answers false while the base closes; a fault raised in
  // Enter leaves the flag set.
  open_ = false;
}

void TMemVlDataSet::InitBufferPointers(bool get_props) {
  Enter("InitBufferPointers", "InitBufferPointers");
  inherited::InitBufferPointers(get_props);
}

void TMemVlDataSet::PrepareCursor() { Enter("PrepareCursor", "PrepareCursor"); }

void TMemVlDataSet::Disconnect() {
  Enter("Disconnect", "Disconnect(" + Utf8(Name()) + ")");
  inherited::Disconnect();
}

TVlAbsSession* TMemVlDataSet::GetDefaultSession() { return FakeSessions()->GetDefaultSession(); }
TVlAbsSessionList* TMemVlDataSet::GetSessions() { return FakeSessions(); }

// Counts the stored rows, including those a filter rejects; a closed dataset raises in
// CheckActive.
int32_t TMemVlDataSet::GetRecordCount() {
  CheckActive();
  return RowCount();
}

// The record buffer.

vcl::TRecordBuffer TMemVlDataSet::RecordOf() {
  // Stays null if the base supplies no buffer, so callers must test the result before using it.
  vcl::TRecordBuffer buffer = nullptr;
  GetActiveRecBuf(buffer);
  return buffer;
}

// FieldNo counts from 1: with state_start_ 25, field 3 has its state at byte 27. There is no range
// check, so the caller must pass a field bound to a definition. The reference points into the
// caller's buffer.
uint8_t& TMemVlDataSet::StateByte(vcl::TRecordBuffer buffer, const vcl::TField* field) const {
  return buffer[state_start_ + static_cast<size_t>(field->FieldNo() - 1)];
}

// Gives the place among the BLOB definitions, which is how Row::blobs is indexed, and not the
// field's own index. In the sample table Data is field 3 but BLOB 0.
int32_t TMemVlDataSet::BlobIndex(const vcl::TField* field) const {
  const int32_t index = field->FieldNo() - 1;
  if (index < 0 || index >= static_cast<int32_t>(blob_index_.size())) return -1;
  return blob_index_[static_cast<size_t>(index)];
}

// Copied with memcpy because nothing guarantees that the bookmark's offset is aligned for an
// int32_t.
int32_t TMemVlDataSet::RowIdOf(const uint8_t* buffer) const {
  int32_t id;
  std::memcpy(&id, buffer + FBookmarkOfs, sizeof id);
  return id;
}

// Searches from the start each time, since inserts and deletes shift the indexes while ids stay
// fixed. Returns -1 when no row has the id.
int64_t TMemVlDataSet::IndexOf(int32_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == id) return static_cast<int64_t>(i);
  }
  return -1;
}

// Loads a row as a fresh current record. The BLOB cache is cleared so that a reused buffer can't
// show the previous row's value, and the record number counts from 1, so index 0 becomes 1.
void TMemVlDataSet::Fill(vcl::TRecordBuffer buffer, size_t index) {
  const Row& row = rows_[index];
  // Rows outlive Close, and the record size may differ at the next open, so only the bytes both
  // sizes share are copied.
  std::memcpy(buffer, row.bytes.data(), std::min<size_t>(row.bytes.size(), FRecordSize));
  ClearBlobCache(buffer);
  SetRecInfo(buffer, static_cast<int32_t>(index) + 1, vcl::bfCurrent);
  std::memset(buffer + FBookmarkOfs, 0, static_cast<size_t>(BookmarkSize()));
  // An 8-byte bookmark gets the id and four zeros; one shorter than the id gets only the id's
  // first bytes, so nothing after it is overwritten.
  std::memcpy(buffer + FBookmarkOfs, &row.id, std::min<size_t>(sizeof row.id, static_cast<size_t>(BookmarkSize())));
}

// Turns a buffer into a storable row with its BLOB values gathered beside it. The id is left 0, so
// each caller sets it before or as it stores the row. Calculated values and the bookmark lie
// outside FRecordSize and are not kept.
TMemVlDataSet::Row TMemVlDataSet::RowOf(vcl::TRecordBuffer buffer) const {
  Row row;
  row.bytes.assign(buffer, buffer + FRecordSize);
  // The row the buffer came from is looked up only for a BLOB kept as it was.
  int64_t index = -2;
  // In `index`, -2 means not searched yet and -1 means not found, so several BLOBs of one record
  // cost a single search.
  for (int32_t i = 0; i < FieldDefs()->Count(); ++i) {
    const int32_t blob = blob_index_[static_cast<size_t>(i)];
    if (blob < 0) continue;
    uint8_t& state = row.bytes[state_start_ + static_cast<size_t>(i)];
    std::vector<uint8_t> value;
    if (state == 2) {
      // The cache is reached through a field object; a definition without one yields an empty
      // value, which is stored as null.
      if (vcl::TField* field = Fields() != nullptr ? FindField(FieldDefs()->Items(i)->Name()) : nullptr) {
        value = const_cast<TMemVlDataSet*>(this)->GetBlobData(field, buffer);
      }
    } else if (state == 1) {
      if (index == -2) index = IndexOf(RowIdOf(buffer));
      if (index >= 0) value = rows_[static_cast<size_t>(index)].blobs[static_cast<size_t>(blob)];
    }
    // A stored row holds only state 0 or 1 for a BLOB. A written value of five bytes goes from 2
    // to 1, an empty one from 2 to 0, so an empty BLOB and a null one are the same.
    state = value.empty() ? 0 : 1;
    row.blobs.push_back(std::move(value));
  }
  return row;
}

// RowOf runs before the insertion because it may copy BLOBs from the buffer's source row. Ids only
// rise and are not reused after a delete, so an old bookmark can't come to name a new row. The
// cursor ends on the new row.
void TMemVlDataSet::InsertRow(size_t position, vcl::TRecordBuffer buffer) {
  Row row = RowOf(buffer);
  row.id = next_id_++;
  position = std::min(position, rows_.size());
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(position), std::move(row));
  cursor_ = static_cast<int64_t>(position);
}

// Field data.

bool TMemVlDataSet::GetFieldData(vcl::TField* field, void* buffer) {
  // A null `buffer` only asks whether the field has a value; true means it is not null.
  vcl::TRecordBuffer record = RecordOf();
  if (record == nullptr) return false;
  // Calculated and lookup values live after the record data, each in a slot with a flag byte first
  // and the value behind it.
  if (field->FieldKind() == vcl::fkCalculated || field->FieldKind() == vcl::fkLookup) {
    const uint8_t* slot = record + FRecordSize + field->Offset();
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
    return true;
  }
  const int32_t index = field->FieldNo() - 1;
  if (index < 0 || index >= static_cast<int32_t>(offsets_.size())) return false;
  if (StateByte(record, field) == 0) return false;
  // The field object's size may differ from the definition's, so the smaller one bounds the copy.
  const size_t size = std::min(sizes_[static_cast<size_t>(index)], static_cast<size_t>(field->DataSize()));
  if (buffer != nullptr && size > 0) std::memcpy(buffer, record + offsets_[static_cast<size_t>(index)], size);
  return true;
}

// Runs in a fixed order: state check, validation, constraint check, write, notification. Each
// check can raise, and because they come before the write the record keeps its old value then.
void TMemVlDataSet::SetFieldData(vcl::TField* field, const void* buffer) {
  const vcl::TDataSetState state = State();
  // dsFilter: a default value written into the buffer being inserted.
  if (state != vcl::dsEdit && state != vcl::dsInsert && state != vcl::dsCalcFields && state != vcl::dsNewValue &&
      state != vcl::dsFilter) {
    vcl::DatabaseError(vcl::SNotEditing, this);
  }
  vcl::TRecordBuffer record = RecordOf();
  if (record == nullptr) vcl::DatabaseError(vcl::SNotEditing, this);
  field->Validate(buffer);
  if (FConstraintLayer && field->HasConstraints() && (state == vcl::dsEdit || state == vcl::dsInsert) &&
      field->FieldKind() == vcl::fkData) {
    // The field's checks see the new value in a copy; the record changes only after.
    std::vector<uint8_t> copy(record, record + FRecBufSize);
    WriteValue(copy.data(), field, buffer);
    CheckFieldConstrains(field->FieldNo(), copy.data());
  }
  WriteValue(record, field, buffer);
  // After the state check above only dsEdit and dsInsert are left to pass here, so values filled
  // in while calculating or setting defaults announce no change.
  if (state != vcl::dsCalcFields && state != vcl::dsNewValue && state != vcl::dsFilter) {
    DataEvent(vcl::deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

// Takes the record as a parameter so that SetFieldData can also write into its trial copy. A null
// `buffer` clears the state and the bytes.
void TMemVlDataSet::WriteValue(vcl::TRecordBuffer record, vcl::TField* field, const void* buffer) {
  if (field->FieldKind() == vcl::fkCalculated || field->FieldKind() == vcl::fkLookup) {
    uint8_t* slot = record + FRecordSize + field->Offset();
    slot[0] = buffer != nullptr ? 1 : 0;
    std::memset(slot + 1, 0, static_cast<size_t>(field->DataSize()));
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  } else {
    const int32_t index = field->FieldNo() - 1;
    if (index < 0 || index >= static_cast<int32_t>(offsets_.size())) {
      // Unlike GetFieldData, which reports a field without a definition as null, a write to one
      // raises.
      vcl::DatabaseErrorFmt(vcl::SFieldNotFound, {field->FieldName()}, this);
    }
    const size_t full = sizes_[static_cast<size_t>(index)];
    const size_t size = std::min(full, static_cast<size_t>(field->DataSize()));
    StateByte(record, field) = buffer != nullptr ? 1 : 0;
    // Zeroes the field's full width first, so a value narrower than the definition leaves no old
    // bytes behind it.
    std::memset(record + offsets_[static_cast<size_t>(index)], 0, full);
    if (buffer != nullptr && size > 0) std::memcpy(record + offsets_[static_cast<size_t>(index)], buffer, size);
  }
}

vcl::TStream* TMemVlDataSet::CreateBlobStream(vcl::TField* field, vcl::TBlobStreamMode mode) {
  // The static_cast below relies on this test. The caller gets the stream and must free it for a
  // written value to take effect.
  if (!field->IsBlob()) throw vcl::EInvalidCast(vcl::String(u"Invalid class typecast"));
  return vcl::New<TMemVlBlobStream>(this, static_cast<vcl::TBlobField*>(field), mode);
}

// Bookmarks: the synthetic (negative) ones of the journal come first.
int32_t TMemVlDataSet::CompareBookmarks(const vcl::TBookmark& a, const vcl::TBookmark& b) {
  // A bookmark too short to hold an id sorts before one that does, and two short ones are equal:
  // sizes 0 and 4 give 0 - 1 = -1.
  if (a.size() < sizeof(int32_t) || b.size() < sizeof(int32_t)) {
    return static_cast<int32_t>(a.size() >= sizeof(int32_t)) - static_cast<int32_t>(b.size() >= sizeof(int32_t));
  }
  int32_t x;
  int32_t y;
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  // The order is that of the ids, not of the table: a row inserted at the front with id 4 still
  // compares after row 1.
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Reading and moving.

vcl::TGetResult TMemVlDataSet::VlGetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool) {
  std::string call;
  if (recorder_ != nullptr || !faults_.empty()) {
    std::string name = "X";
    // Gives the trace a stable name for the buffer, its index in the buffer list, instead of an
    // address. The loop ends at the first null.
    for (int32_t i = 0; Buffers(i) != nullptr; ++i) {
      if (Buffers(i) == buffer) name = "B" + std::to_string(i);
    }
    if (buffer == CalcBuffer()) name = "Calc";
    call = "VlGetRecord(" + name + "," + Utf8(vcl::Name(mode)) + ")";
    Enter("VlGetRecord", call);
  }
  const auto count = static_cast<int64_t>(rows_.size());
  vcl::TGetResult result = vcl::grOK;
  switch (mode) {
    case vcl::gmCurrent:
      // On a crack there is no current record, so the buffer is left untouched. The filter is not
      // consulted for the current row.
      if (cursor_ < 0) {
        result = vcl::grBOF;
      } else if (cursor_ >= count) {
        result = vcl::grEOF;
      } else {
        Fill(buffer, static_cast<size_t>(cursor_));
      }
      break;
    case vcl::gmNext:
      for (;;) {
        // The cursor stops at `count`, so repeated calls at the end keep answering grEOF. If a
        // filter accepts only the last of three rows, one call moves it from -1 through 0 and 1 to
        // 2. Rejected rows pass through the buffer too, as DoFiltering needs them there.
        if (cursor_ < count) ++cursor_;
        if (cursor_ >= count) {
          result = vcl::grEOF;
          break;
        }
        Fill(buffer, static_cast<size_t>(cursor_));
        if (!Filters() || DoFiltering(buffer)) break;
      }
      break;
    case vcl::gmPrior:
      for (;;) {
        // Mirrors gmNext: the cursor stops at -1, the crack before the first row.
        if (cursor_ >= 0) --cursor_;
        if (cursor_ < 0) {
          result = vcl::grBOF;
          break;
        }
        Fill(buffer, static_cast<size_t>(cursor_));
        if (!Filters() || DoFiltering(buffer)) break;
      }
      break;
  }
  // Calculated once the row is accepted, so rejected rows cost no calculation here.
  if (result == vcl::grOK) GetCalcFields(buffer);
  if (recorder_ != nullptr) Log(call + "=" + Utf8(vcl::Name(result)));
  return result;
}

// First and last leave the cursor on the crack before the first and after the last
// record the filter accepts; they answer whether there is one. Without `do_check`
// (the moves of FindRecord) they leave it on that record.
vcl::TGetResult TMemVlDataSet::VlInternalMoveFirst(bool do_check) {
  Enter("VlInternalMoveFirst", std::string("VlInternalMoveFirst(") + Bool(do_check) + ")");
  cursor_ = -1;
  // Without a filter the row count alone gives the answer, and no record is read.
  if (!Filters()) {
    if (!do_check && !rows_.empty()) cursor_ = 0;
    return rows_.empty() ? vcl::grEOF : vcl::grOK;
  }
  const vcl::TGetResult result = GetRecordInTempBuf(vcl::gmNext, do_check);
  // The read has moved the cursor onto the accepted row, so a checking call must put it back on
  // the crack.
  if (do_check || result != vcl::grOK) cursor_ = -1;
  return result;
}

vcl::TGetResult TMemVlDataSet::VlInternalMoveLast(bool do_check) {
  Enter("VlInternalMoveLast", std::string("VlInternalMoveLast(") + Bool(do_check) + ")");
  cursor_ = static_cast<int64_t>(rows_.size());
  if (!Filters()) {
    // With three rows the cursor goes from 3, the crack after the last, to 2.
    if (!do_check && !rows_.empty()) --cursor_;
    return rows_.empty() ? vcl::grBOF : vcl::grOK;
  }
  const vcl::TGetResult result = GetRecordInTempBuf(vcl::gmPrior, do_check);
  if (do_check || result != vcl::grOK) cursor_ = static_cast<int64_t>(rows_.size());
  return result;
}

vcl::TGetResult TMemVlDataSet::VlInternalMoveNext(bool do_check) {
  Enter("VlInternalMoveNext", std::string("VlInternalMoveNext(") + Bool(do_check) + ")");
  return GetRecordInTempBuf(vcl::gmNext, do_check);
}

vcl::TGetResult TMemVlDataSet::VlInternalMovePrev(bool do_check) {
  Enter("VlInternalMovePrev", std::string("VlInternalMovePrev(") + Bool(do_check) + ")");
  return GetRecordInTempBuf(vcl::gmPrior, do_check);
}

void TMemVlDataSet::VlInternalGotoBookmark(const void* bookmark) {
  Enter("VlInternalGotoBookmark", "VlInternalGotoBookmark");
  int32_t id;
  std::memcpy(&id, bookmark, sizeof id);
  const int64_t index = IndexOf(id);
  // Raised before cursor_ changes, so a failed jump keeps the old position.
  if (index < 0) vcl::DatabaseError(vcl::SRecordNotFound, this);
  cursor_ = index;
}

bool TMemVlDataSet::VlInternalBookmarkValid(const void* bookmark) {
  Enter("VlInternalBookmarkValid", "VlInternalBookmarkValid");
  int32_t id;
  std::memcpy(&id, bookmark, sizeof id);
  return IndexOf(id) >= 0;
}

// Editing.

void TMemVlDataSet::VlInternalAddRecord(vcl::TRecordBuffer buffer, bool append) {
  Enter("VlInternalAddRecord", std::string("VlInternalAddRecord(") + Bool(append) + ")");
  // An insert goes before the cursor's row; from the crack at -1 it goes to index 0.
  InsertRow(append ? rows_.size() : static_cast<size_t>(std::max<int64_t>(cursor_, 0)), buffer);
}

void TMemVlDataSet::VlInternalInsert() { Enter("VlInternalInsert", "VlInternalInsert"); }
void TMemVlDataSet::VlInternalEdit() { Enter("VlInternalEdit", "VlInternalEdit"); }
void TMemVlDataSet::VlInternalCancel() { Enter("VlInternalCancel", "VlInternalCancel"); }
void TMemVlDataSet::VlInternalRefresh() { Enter("VlInternalRefresh", "VlInternalRefresh"); }

void TMemVlDataSet::VlInternalDelete() {
  Enter("VlInternalDelete", "VlInternalDelete");
  if (cursor_ < 0 || cursor_ >= static_cast<int64_t>(rows_.size())) vcl::DatabaseError(vcl::SRecordNotFound, this);
  // The cursor keeps its index and so now stands on the row that followed, or on the crack after
  // the last if there was none.
  rows_.erase(rows_.begin() + cursor_);
}

void TMemVlDataSet::VlInternalPost() {
  Enter("VlInternalPost", "VlInternalPost");
  // Verified before the table is touched, so a violated constraint leaves the rows as they were.
  if (!ConstraintsDisabled()) VerifyConstrains();
  vcl::TRecordBuffer buffer = ActiveBuffer();
  if (State() == vcl::dsEdit) {
    // The edited row is found by the id in the buffer, since the cursor may stand elsewhere. The
    // id is kept below, so bookmarks to the row stay valid.
    const int64_t index = IndexOf(RowIdOf(buffer));
    if (index < 0) vcl::DatabaseError(vcl::SRecordNotFound, this);
    Row row = RowOf(buffer);
    row.id = rows_[static_cast<size_t>(index)].id;
    rows_[static_cast<size_t>(index)] = std::move(row);
    cursor_ = index;
    return;
  }
  size_t position = rows_.size();
  if (GetBookmarkFlag(buffer) == vcl::bfBOF) {
    position = 0;
  } else if (GetBookmarkFlag(buffer) == vcl::bfInserted) {
    // The buffer's bookmark names the row to insert before: with ids 1, 2, 3 and bookmark 2, the
    // new row lands at index 1 and the order is 1, 4, 2, 3. If that row is gone, the new one goes
    // to the end.
    const int64_t before = IndexOf(RowIdOf(buffer));
    if (before >= 0) position = static_cast<size_t>(before);
  }
  InsertRow(position, buffer);
}

bool TMemVlDataSet::LocateRecord(const vcl::AnsiString& key_fields, const vcl::Variant& key_values,
                                 vcl::TLocateOptions options, bool sync_cursor) {
  ++locate_calls_;
  last_sync_cursor_ = sync_cursor;
  screen_cursor_at_locate_ = vcl::Screen()->Cursor();
  const int64_t saved = cursor_;
  std::vector<uint8_t> scratch(FRecBufSize);
  // IsMatchCurrentRecord takes no buffer, so the scratch buffer that the loop fills is handed over
  // through this scope.
  FilterState scope(*this, scratch.data());
  for (size_t i = 0; i < rows_.size(); ++i) {
    Fill(scratch.data(), i);
    if (IsMatchCurrentRecord(key_fields, key_values, options)) {
      // Lookup reads the match as the current record even without `sync_cursor`.
      cursor_ = static_cast<int64_t>(i);
      CursorPosChanged();
      return true;
    }
  }
  // Without a match the cursor is back where it was when the search began.
  cursor_ = saved;
  return false;
}

// Cached updates.

std::vector<std::vector<uint8_t>> TMemVlDataSet::RowBlobs(int32_t id) const {
  const int64_t index = IndexOf(id);
  if (index < 0) return {};
  return rows_[static_cast<size_t>(index)].blobs;
}

void TMemVlDataSet::VlGetBlobColumns(TRecCacheUpdateInfo* info) {
  Enter("VlGetBlobColumns", "VlGetBlobColumns");
  const bool inserted = info->CacheUpdOpType == vcl::TUpdateRecordTypes{vcl::rtInserted};
  // An inserted record has no stored row yet, so its entries get null blocks of size 0.
  const int64_t index = inserted ? -1 : IndexOf(RowIdOf(ActiveBuffer()));
  for (int32_t i = 0; i < FieldDefs()->Count(); ++i) {
    const int32_t blob = blob_index_[static_cast<size_t>(i)];
    void* block = nullptr;
    int32_t size = 0;
    if (blob >= 0 && index >= 0) {
      const std::vector<uint8_t>& value = rows_[static_cast<size_t>(index)].blobs[static_cast<size_t>(blob)];
      size = static_cast<int32_t>(value.size());
      block = AllocBlobBlock(size);
      if (size > 0) std::memcpy(block, value.data(), value.size());
    }
    // Every definition adds an item to each list, even a non-BLOB one, because VlPutBlobColumns
    // uses the definition's index to read them.
    info->pNewBlobBuf->Add(block);
    info->pNewBlobSize->Add(AllocBlobSize(size));
    info->pOldBlobBuf->Add(nullptr);
    info->pOldBlobSize->Add(AllocBlobSize());
    info->pSavedNewBlobBuf->Add(nullptr);
    info->pSavedNewBlobSize->Add(AllocBlobSize());
  }
}

// Writes to the row under the cursor, so the cursor must stand on the right record before the
// call.
void TMemVlDataSet::VlPutBlobColumns(TRecCacheUpdateInfo* info) {
  Enter("VlPutBlobColumns", "VlPutBlobColumns");
  if (cursor_ < 0 || cursor_ >= static_cast<int64_t>(rows_.size())) vcl::DatabaseError(vcl::SRecordNotFound, this);
  Row& row = rows_[static_cast<size_t>(cursor_)];
  for (int32_t i = 0; i < info->pNewBlobBuf->Count() && i < FieldDefs()->Count(); ++i) {
    const int32_t blob = blob_index_[static_cast<size_t>(i)];
    if (blob < 0) continue;
    const auto* block = static_cast<const uint8_t*>(info->pNewBlobBuf->Get(i));
    const int32_t size = *static_cast<const int32_t*>(info->pNewBlobSize->Get(i));
    // A null block gives an empty range, which clears the value without adding a size to a null
    // pointer.
    row.blobs[static_cast<size_t>(blob)].assign(block, block == nullptr ? block : block + size);
  }
}

// The line is made only when someone reads it: the appliers run once per entry.
void TMemVlDataSet::EnterApplier(const std::string& hook, const TRecCacheUpdateInfo* info) {
  if (recorder_ == nullptr && faults_.empty()) return;
  Enter(hook, hook + "(" + std::to_string(RowIdOf(info->pNewRecBuf)) + ")");
}

size_t TMemVlDataSet::AppliedRow(const TRecCacheUpdateInfo* info) {
  // Looked up by id because entries applied earlier may have shifted the rows.
  const int64_t index = IndexOf(RowIdOf(info->pNewRecBuf));
  if (index < 0) vcl::DatabaseError(vcl::SRecordNotFound, this);
  return static_cast<size_t>(index);
}

void TMemVlDataSet::CacheUpdatesApplyModified(TRecCacheUpdateInfo* info) {
  EnterApplier("CacheUpdatesApplyModified", info);
  const size_t index = AppliedRow(info);
  // Built before the old row is replaced, since an unchanged BLOB is copied from it.
  Row row = RowOf(info->pNewRecBuf);
  row.id = rows_[index].id;
  rows_[index] = std::move(row);
  cursor_ = static_cast<int64_t>(index);
}

void TMemVlDataSet::CacheUpdatesApplyInserted(TRecCacheUpdateInfo* info) {
  EnterApplier("CacheUpdatesApplyInserted", info);
  // The row goes to the end of the table and gets a new id; the one in the entry's buffer is not
  // stored.
  InsertRow(rows_.size(), info->pNewRecBuf);
}

void TMemVlDataSet::CacheUpdatesApplyDeleted(TRecCacheUpdateInfo* info) {
  EnterApplier("CacheUpdatesApplyDeleted", info);
  const size_t index = AppliedRow(info);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  // Put on the crack before the first row, as the erase has shifted the indexes behind the deleted
  // row.
  cursor_ = -1;
}

int32_t TMemVlDataSet::CheckItemCount() const { return FParseConstrains->Count(); }
int32_t TMemVlDataSet::DefaultItemCount() const { return FDefaultConstrains->Count(); }
int32_t TMemVlDataSet::CheckItemFieldNum(int32_t index) const { return FParseConstrains->Items(index)->FieldNum; }

TMemVlDataSet* NewSampleMemVlDataSet(vcl::TComponent* owner, const vcl::String& name) {
  auto* data_set = vcl::New<TMemVlDataSet>(owner);
  data_set->SetName(name);
  data_set->FieldDefs()->Add(u"Id", vcl::ftInteger);
  data_set->FieldDefs()->Add(u"Name", vcl::ftString, 20);
  data_set->FieldDefs()->Add(u"Data", vcl::ftBlob);
  // AppendRecord needs an open dataset. The rows get ids 1 to 3, equal to their Id values, and
  // stay after Close. With a null owner the caller must free the result.
  data_set->Open();
  data_set->AppendRecord({1, u"r1", "blob1"});
  data_set->AppendRecord({2, u"r2", "blob2"});
  data_set->AppendRecord({3, u"r3", "blob3"});
  data_set->Close();
  return data_set;
}

}  // namespace vl::testing
