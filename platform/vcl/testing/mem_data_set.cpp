/*
 * Keeps a table in memory and serves it to the dataset engine through its driver hooks, with a log
 * and planned faults along the way. Fill copies a row into a buffer, fields edit it there, and
 * RowOf copies it back on post, so rows_ changes on posting, adding or deleting. A buffer finds
 * its row again by the id in its trailer, not by position. cursor_ runs from -1, before the first
 * row, to the row count, after the last. RecordOf maps the dataset state to the buffer that fields
 * and BLOB streams work on.
 */
#include "platform/vcl/testing/mem_data_set.h"

#include <algorithm>
#include <cstring>

#include "platform/vcl/classes/memory_stream.h"
#include "platform/vcl/db/blob_fields.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_classes.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/classes/list.h"
#include "platform/win32/utf.h"
#include "platform/vcl/testing/hook_recorder.h"

namespace vcl::testing {

// A BLOB value of one record buffer: loaded when made, stored back when a stream that
// may write goes.
class MemBlobStream : public TMemoryStream {
 public:
  using inherited = TMemoryStream;

  void Create(MemDataSet* data_set, TField* field, TBlobStreamMode mode) {
    inherited::Create();
    data_set_ = data_set;
    field_ = field;
    mode_ = mode;
    // The buffer is chosen by the state at creation and kept, so a later change of state does not
    // redirect the store. The buffer must outlive the stream.
    record_ = data_set->RecordOf(data_set->State());
    slot_ = data_set->BlobSlot(field);
    // With no record, or a field that has no BLOB slot, the stream starts empty and Destroy stores
    // nothing.
    if (record_ == nullptr || slot_ < 0) return;
    if (mode != bmWrite) {
      const TBytes& bytes = data_set->Blobs(record_)[static_cast<size_t>(slot_)];
      if (!bytes.empty()) Write(bytes.data(), static_cast<int32_t>(bytes.size()));
      SetPosition(0);
    }
  }

  void Destroy() override {
    if (record_ != nullptr && slot_ >= 0 && mode_ != bmRead) {
      data_set_->Blobs(record_)[static_cast<size_t>(slot_)] = TBytes(Memory(), Memory() + Size());
      // A BLOB's null byte follows its size: storing zero bytes makes the field null. FieldNo is
      // in range here, because slot_ would be -1 otherwise.
      record_[data_set_->null_start_ + static_cast<size_t>(field_->FieldNo() - 1)] = Size() > 0 ? 1 : 0;
      if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
      const TDataSetState state = data_set_->State();
      // The change event is sent after the bytes and the null byte are in place, so a handler that
      // reads the field sees the new value.
      if (state == dsEdit || state == dsInsert) data_set_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    }
    inherited::Destroy();
  }

 private:
  MemDataSet* data_set_ = nullptr;
  TField* field_ = nullptr;
  TBlobStreamMode mode_ = bmRead;
  TRecordBuffer record_ = nullptr;
  int32_t slot_ = -1;
};

namespace {

std::string Utf8(const String& text) { return vqwin::to_utf8_replacing(text); }

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

void MemDataSet::Create(TComponent* owner) {
  inherited::Create(owner);
  SetName(u"Table1");
}

void MemDataSet::AddFault(const std::string& hook, int32_t call, FaultKind kind) {
  // The call number counts from now: if the hook has been counted 5 times, a call of 2 strikes at
  // the 7th.
  faults_.push_back({hook, calls_[hook] + call, kind});
}

void MemDataSet::Record(const std::string& line) {
  if (recorder_ != nullptr) recorder_->Log(line);
}

bool MemDataSet::Faulted(const std::string& hook, const std::string& line) {
  // Counted even when no fault is planned, since AddFault builds on this number.
  const int32_t call = ++calls_[hook];
  for (const Fault& fault : faults_) {
    // The count must match exactly, so a fault does not repeat on later calls. Of two faults for
    // the same call, the first added wins.
    if (fault.hook != hook || fault.call != call) continue;
    if (fault.kind == kRaise || fault.kind == kRaiseOther) {
      Record(line + " raises");
      const String name(hook.begin(), hook.end());
      if (fault.kind == kRaiseOther) throw EConvertError(u"Fault in %s", {name});
      throw EDatabaseError(u"Fault in %s", {name});
    }
    // Kinds that do not raise are left to the caller to act on; GetRecord answers grError.
    return true;
  }
  return false;
}

std::string MemDataSet::BufferName(const void* buffer) const {
  for (int32_t i = 0; i < list_size_; ++i) {
    if (Buffers(i) == buffer) return "B" + std::to_string(i);
  }
  if (buffer != nullptr && buffer == calc_allocation_) return "Calc";
  return "X";
}

// Layout.

void MemDataSet::Layout() {
  // A buffer holds, in order, the values, one null byte per field definition, the calculated area,
  // the bookmark flag and the row id. Value sizes 4 and 8 with a calculated area of 5 give offsets
  // 0 and 4, null bytes at 12, the calculated area at 14, the trailer at 19 and a buffer of 24
  // bytes.
  const int32_t count = FieldDefs()->Count();
  offsets_.assign(static_cast<size_t>(count), 0);
  sizes_.assign(static_cast<size_t>(count), 0);
  blob_slots_.assign(static_cast<size_t>(count), -1);
  size_t offset = 0;
  int32_t blobs = 0;
  for (int32_t i = 0; i < count; ++i) {
    TFieldDef* def = FieldDefs()->Items(i);
    TFieldClass field_class = DefaultFieldClass(def->DataType());
    if (field_class == nullptr) {
      DatabaseErrorFmt(SFieldTypeUnsupported, {def->Name(), vcl::Name(def->DataType())}, this);
    }
    // A throwaway field tells the native size of the definition's type. Its Size is set first
    // because DataSize can depend on it.
    Scoped<TField> probe(field_class(nullptr));
    probe->SetSize(def->Size());
    offsets_[static_cast<size_t>(i)] = offset;
    sizes_[static_cast<size_t>(i)] = static_cast<size_t>(probe->DataSize());
    // BLOB fields are numbered among themselves; the number indexes the vector that Blobs returns.
    // Other fields keep -1.
    if (probe->IsBlob()) blob_slots_[static_cast<size_t>(i)] = blobs++;
    offset += sizes_[static_cast<size_t>(i)];
  }
  null_start_ = offset;
  // A stored row ends here. The calculated area and the trailer belong to a buffer alone.
  row_size_ = offset + static_cast<size_t>(count);
  calc_start_ = row_size_;
  trailer_start_ = calc_start_ + static_cast<size_t>(CalcFieldsSize());
  buffer_size_ = trailer_start_ + 1 + sizeof(uint32_t);
}

void MemDataSet::InternalOpen() {
  Enter("InternalOpen", [] { return std::string("InternalOpen"); });
  if (DefaultFields()) CreateFields();
  // Fields must exist before they are bound, and be bound before Layout, which needs
  // CalcFieldsSize.
  BindFields(true);
  Layout();
  SetBookmarkSize(sizeof(uint32_t));
  // Opening starts before the first row, so the first gmNext reads row 0.
  cursor_ = -1;
  open_ = true;
}

void MemDataSet::InternalClose() {
  Enter("InternalClose", [] { return std::string("InternalClose"); });
  // rows_ is kept, so the data is there again at the next open. The field definitions must then be
  // the same, because rows are stored as raw bytes in their layout.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

void MemDataSet::SetBufListSize(int32_t size) {
  // While the ring grows its new slots are already counted, so that BufferName tells
  // which one a buffer is made for.
  list_size_ = std::max(list_size_, size);
  try {
    inherited::SetBufListSize(size);
  } catch (...) {
    list_size_ = size;
    throw;
  }
  // When the ring shrinks, the old count holds until the inherited call returns, so buffers freed
  // inside it can still be named.
  list_size_ = size;
}

TRecordBuffer MemDataSet::AllocRecordBuffer() {
  std::string name = "Calc";
  // The first empty ring slot is taken as the one being filled; with none empty, the buffer is the
  // one for calculated fields.
  for (int32_t i = 0; i < list_size_; ++i) {
    if (Buffers(i) == nullptr) {
      name = "B" + std::to_string(i);
      break;
    }
  }
  Enter("AllocRecordBuffer", [&] { return "AllocRecordBuffer(" + name + ")"; });
  // The parentheses zero the memory, so a new buffer starts with all fields null. Its size comes
  // from Layout, which must have run.
  auto* buffer = new uint8_t[buffer_size_]();
  buffer_blobs_[buffer].assign(static_cast<size_t>(std::count_if(blob_slots_.begin(), blob_slots_.end(),
                                                                 [](int32_t slot) { return slot >= 0; })),
                               TBytes());
  if (name == "Calc") calc_allocation_ = buffer;
  return buffer;
}

void MemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  // The name is looked up before calc_allocation_ is reset and the memory freed, as both would
  // spoil it.
  if (recorder_ != nullptr) Record("FreeRecordBuffer(" + BufferName(buffer) + ")");
  if (buffer == calc_allocation_) calc_allocation_ = nullptr;
  // Blob values are keyed by address, and an address can be handed out again, so the entry goes
  // with its buffer.
  buffer_blobs_.erase(buffer);
  delete[] buffer;
  buffer = nullptr;
}

// The record buffer.

TRecordBuffer MemDataSet::RecordOf(TDataSetState state) const {
  switch (state) {
    case dsCalcFields:
    case dsInternalCalc:
      return CalcBuffer();
    case dsFilter:
      return filter_buffer_;
    case dsOldValue:
      // Without a snapshot, as when inserting, old values read the same as current ones.
      return old_record_.empty() ? ActiveBuffer() : const_cast<uint8_t*>(old_record_.data());
    case dsInactive:
    case dsOpening:
      return nullptr;
    default:
      // With no record a null pointer comes back, which GetFieldData reports as a null field and
      // SetFieldData refuses.
      return IsEmpty() ? nullptr : ActiveBuffer();
  }
}

uint32_t MemDataSet::RowId(const uint8_t* buffer) const {
  uint32_t id;
  // The id follows the one-byte flag and may be unaligned, hence memcpy rather than a cast.
  std::memcpy(&id, buffer + trailer_start_ + 1, sizeof id);
  return id;
}

void MemDataSet::SetRowId(uint8_t* buffer, uint32_t id) { std::memcpy(buffer + trailer_start_ + 1, &id, sizeof id); }

int64_t MemDataSet::IndexOf(uint32_t id) const {
  // A linear search, because rows inserted in the middle leave the ids out of order. A deleted
  // row's id gives -1.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == id) return static_cast<int64_t>(i);
  }
  return -1;
}

std::vector<TBytes>& MemDataSet::Blobs(const uint8_t* buffer) {
  // An unknown buffer gets an entry on the spot, which lets scratch buffers hold BLOBs too.
  // Whoever owns such a buffer has to erase the entry, as Lookup does.
  std::vector<TBytes>& blobs = buffer_blobs_[buffer];
  blobs.resize(static_cast<size_t>(std::count_if(blob_slots_.begin(), blob_slots_.end(),
                                                 [](int32_t slot) { return slot >= 0; })));
  return blobs;
}

int32_t MemDataSet::BlobSlot(const TField* field) const {
  const int32_t index = field->FieldNo() - 1;
  // FieldNo counts from 1, so numbers below 1 or past the definitions have no slot.
  if (index < 0 || index >= static_cast<int32_t>(blob_slots_.size())) return -1;
  return blob_slots_[static_cast<size_t>(index)];
}

void MemDataSet::Fill(TRecordBuffer buffer, const Row& row) {
  // Copies values and null bytes but not the calculated area, which GetRecord has filled
  // afterwards by GetCalcFields.
  std::memcpy(buffer, row.bytes.data(), row_size_);
  if (!row.blobs.empty()) Blobs(buffer) = row.blobs;
  // The flag and id tie the buffer to its row, for InternalSetToRecord, InternalPost and
  // bookmarks.
  buffer[trailer_start_] = bfCurrent;
  SetRowId(buffer, row.id);
}

MemDataSet::Row MemDataSet::RowOf(TRecordBuffer buffer) {
  // The id is left for the caller to set: InsertRow gives a new one, InternalPost keeps the edited
  // row's.
  Row row;
  row.bytes.assign(buffer, buffer + row_size_);
  row.blobs = Blobs(buffer);
  return row;
}

void MemDataSet::InsertRow(size_t position, TRecordBuffer buffer) {
  Row row = RowOf(buffer);
  // Ids are drawn from a counter rather than from positions, so bookmarks to other rows stay good
  // when rows move.
  row.id = next_id_++;
  position = std::min(position, rows_.size());
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(position), std::move(row));
  cursor_ = static_cast<int64_t>(position);
}

bool MemDataSet::Accept(TRecordBuffer buffer, bool always) {
  // Without a handler every row passes. FindRecord passes always as true, so the handler counts
  // there even with Filtered off.
  if (!OnFilterRecord().Assigned() || (!always && !Filtered())) return true;
  const TRecordBuffer saved_buffer = filter_buffer_;
  filter_buffer_ = buffer;
  // In dsFilter the handler's field reads go to filter_buffer_, that is, to the row under test
  // rather than the active one. State and buffer are put back on both ways out, so calls can nest.
  const TDataSetState saved = SetTempState(dsFilter);
  bool accept = true;
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    RestoreState(saved);
    filter_buffer_ = saved_buffer;
    throw;
  }
  RestoreState(saved);
  filter_buffer_ = saved_buffer;
  return accept;
}

// Field data.

bool MemDataSet::GetFieldData(TField* field, void* buffer) {
  const uint8_t* record = RecordOf(State());
  if (record == nullptr) return false;
  const uint8_t* data;
  size_t size;
  if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
    // A calculated field keeps its null byte right before its value, unlike data fields, whose
    // null bytes stand together at null_start_.
    const uint8_t* slot = record + calc_start_ + static_cast<size_t>(field->Offset());
    if (slot[0] == 0) return false;
    data = slot + 1;
    size = static_cast<size_t>(field->DataSize());
  } else {
    const int32_t index = field->FieldNo() - 1;
    if (index < 0 || index >= static_cast<int32_t>(offsets_.size())) return false;
    if (record[null_start_ + static_cast<size_t>(index)] == 0) return false;
    data = record + offsets_[static_cast<size_t>(index)];
    // The smaller size wins, so a field and a definition that differ in size do not overrun each
    // other.
    size = std::min(sizes_[static_cast<size_t>(index)], static_cast<size_t>(field->DataSize()));
  }
  // A null buffer asks just whether the field has a value.
  if (buffer != nullptr) std::memcpy(buffer, data, size);
  return true;
}

void MemDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsInternalCalc && state != dsNewValue) {
    DatabaseError(SNotEditing, this);
  }
  uint8_t* record = RecordOf(state);
  if (record == nullptr) DatabaseError(SNotEditing, this);
  // Validation comes before the first byte is changed, so a rejected value leaves the record as it
  // was.
  field->Validate(buffer);
  if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
    uint8_t* slot = record + calc_start_ + static_cast<size_t>(field->Offset());
    slot[0] = buffer != nullptr ? 1 : 0;
    std::memset(slot + 1, 0, static_cast<size_t>(field->DataSize()));
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  } else {
    const int32_t index = field->FieldNo() - 1;
    if (index < 0 || index >= static_cast<int32_t>(offsets_.size())) {
      DatabaseErrorFmt(SFieldNotFound, {field->FieldName()}, this);
    }
    const size_t size = std::min(sizes_[static_cast<size_t>(index)], static_cast<size_t>(field->DataSize()));
    record[null_start_ + static_cast<size_t>(index)] = buffer != nullptr ? 1 : 0;
    // The whole slot is zeroed, so null and shorter values leave nothing of the old one behind.
    std::memset(record + offsets_[static_cast<size_t>(index)], 0, sizes_[static_cast<size_t>(index)]);
    if (buffer != nullptr) std::memcpy(record + offsets_[static_cast<size_t>(index)], buffer, size);
  }
  if (state != dsCalcFields && state != dsInternalCalc && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

TStream* MemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return New<MemBlobStream>(this, field, mode);
}

void MemDataSet::DataEvent(TDataEvent event, intptr_t info) {
  if (recorder_ != nullptr) {
    std::string line = "DataEvent(" + Utf8(vcl::Name(event));
    // info carries a field pointer for deFieldChange, so the cast must stay behind this test.
    if (event == deFieldChange) line += "," + Utf8(reinterpret_cast<TField*>(info)->FieldName());
    if (event == deDataSetScroll) line += "," + std::to_string(info);
    Record(line + ")");
  }
  // Passed on after logging, so the line stands before those of any hooks the event sets off.
  inherited::DataEvent(event, info);
}

// Reading.

// The answer is returned whatever do_check asks: the engine decides what a failed read means.
TGetResult MemDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  std::string call;
  if (Tracing()) {
    call = "GetRecord(" + BufferName(buffer) + "," + Utf8(vcl::Name(mode)) + ")";
    if (Faulted("GetRecord", call)) {
      Record(call + "=grError");
      // A planned failure returns before the cursor moves or the buffer is touched.
      return grError;
    }
  }
  const auto count = static_cast<int64_t>(rows_.size());
  TGetResult result = grOK;
  try {
    switch (mode) {
      case gmCurrent:
        // The filter is not asked for gmCurrent, so a row that no longer matches it is still
        // returned.
        if (cursor_ < 0) {
          result = grBOF;
        } else if (cursor_ >= count) {
          result = grEOF;
        } else {
          Fill(buffer, rows_[static_cast<size_t>(cursor_)]);
        }
        break;
      case gmNext:
        for (;;) {
          // The cursor stops at the row count and does not run past it. With three rows, gmNext
          // from 2 goes to 3 and answers grEOF, and a gmPrior after that is back at 2.
          if (cursor_ < count) ++cursor_;
          if (cursor_ >= count) {
            result = grEOF;
            break;
          }
          Fill(buffer, rows_[static_cast<size_t>(cursor_)]);
          // A rejected row is skipped by going round again. If the rows then run out, the buffer
          // still holds the last rejected one, so its content counts only with grOK.
          if (Accept(buffer, false)) break;
        }
        break;
      case gmPrior:
        for (;;) {
          if (cursor_ >= 0) --cursor_;
          if (cursor_ < 0) {
            result = grBOF;
            break;
          }
          Fill(buffer, rows_[static_cast<size_t>(cursor_)]);
          if (Accept(buffer, false)) break;
        }
        break;
    }
    // Calculated fields are worked out once, for the row that passed.
    if (result == grOK) GetCalcFields(buffer);
  } catch (...) {
    if (recorder_ != nullptr) Record(call + " raises");
    throw;
  }
  if (recorder_ != nullptr) Record(call + "=" + Utf8(vcl::Name(result)));
  return result;
}

void MemDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  const uint32_t id = RowId(buffer);
  std::memcpy(data, &id, sizeof id);
}

void MemDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  uint32_t id;
  std::memcpy(&id, data, sizeof id);
  SetRowId(buffer, id);
}

TBookmarkFlag MemDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[trailer_start_]);
}

void MemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { buffer[trailer_start_] = flag; }

bool MemDataSet::BookmarkValid(const TBookmark& bookmark) {
  // The size is checked first, since the copy below reads four bytes.
  if (bookmark.size() != sizeof(uint32_t)) return false;
  uint32_t id;
  std::memcpy(&id, bookmark.data(), sizeof id);
  return IndexOf(id) >= 0;
}

// Ids compare as unsigned numbers; no bookmark comes first.
int32_t MemDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.size() != sizeof(uint32_t) || b.size() != sizeof(uint32_t)) {
    // Two missing bookmarks give 0, a missing first one against a real one gives 0 - 1 = -1.
    return static_cast<int32_t>(a.size() == sizeof(uint32_t)) - static_cast<int32_t>(b.size() == sizeof(uint32_t));
  }
  uint32_t x;
  uint32_t y;
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Positioning.

void MemDataSet::InternalFirst() {
  Enter("InternalFirst", [] { return std::string("InternalFirst"); });
  cursor_ = -1;
}

void MemDataSet::InternalLast() {
  Enter("InternalLast", [] { return std::string("InternalLast"); });
  // One past the last row, so that gmPrior lands on the last one.
  cursor_ = static_cast<int64_t>(rows_.size());
}

void MemDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  Enter("InternalSetToRecord", [&] { return "InternalSetToRecord(" + BufferName(buffer) + ")"; });
  const int64_t index = IndexOf(RowId(buffer));
  // A row that is gone leaves the cursor where it was; InternalGotoBookmark throws in that case.
  if (index >= 0) cursor_ = index;
}

void MemDataSet::InternalGotoBookmark(const void* bookmark) {
  Enter("InternalGotoBookmark", [] { return std::string("InternalGotoBookmark"); });
  uint32_t id;
  std::memcpy(&id, bookmark, sizeof id);
  const int64_t index = IndexOf(id);
  if (index < 0) DatabaseError(SRecordNotFound, this);
  cursor_ = index;
}

// Editing.

void MemDataSet::InternalInitRecord(TRecordBuffer buffer) {
  Enter("InternalInitRecord", [&] { return "InternalInitRecord(" + BufferName(buffer) + ")"; });
  // Zero null bytes make every data field null. The trailer is left alone, because InternalPost
  // reads the flag and id to place a new row.
  std::memset(buffer, 0, row_size_);
  for (TBytes& blob : Blobs(buffer)) blob.clear();
}

void MemDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + calc_start_, 0, trailer_start_ - calc_start_);
}

void MemDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  Enter("InternalAddRecord", [&] { return "InternalAddRecord(" + BufferName(buffer) + "," + Bool(append) + ")"; });
  // Without append the row goes in at the cursor; before the first row, at -1, that means position
  // 0.
  InsertRow(append ? rows_.size() : static_cast<size_t>(std::max<int64_t>(cursor_, 0)), buffer);
}

void MemDataSet::InternalDelete() {
  Enter("InternalDelete", [] { return std::string("InternalDelete"); });
  if (cursor_ < 0 || cursor_ >= static_cast<int64_t>(rows_.size())) DatabaseError(SRecordNotFound, this);
  // The cursor keeps its number and so stands on the row that followed. Deleting index 2 of three
  // leaves it at the row count, which reads as grEOF.
  rows_.erase(rows_.begin() + cursor_);
}

void MemDataSet::InternalEdit() {
  Enter("InternalEdit", [] { return std::string("InternalEdit"); });
  const uint8_t* active = ActiveBuffer();
  // The snapshot takes the whole buffer, so the same offsets work for old values as for current
  // ones.
  old_record_.assign(active, active + buffer_size_);
}

void MemDataSet::InternalInsert() {
  Enter("InternalInsert", [] { return std::string("InternalInsert"); });
  old_record_.clear();
}

void MemDataSet::InternalPost() {
  Enter("InternalPost", [] { return std::string("InternalPost"); });
  TRecordBuffer buffer = ActiveBuffer();
  if (State() == dsEdit) {
    // The row is found by id and keeps it, so bookmarks to it survive the edit.
    const int64_t index = IndexOf(RowId(buffer));
    if (index < 0) DatabaseError(SRecordNotFound, this);
    Row row = RowOf(buffer);
    row.id = rows_[static_cast<size_t>(index)].id;
    rows_[static_cast<size_t>(index)] = std::move(row);
    cursor_ = index;
  } else {
    // A new row goes to the end unless the flag says otherwise: bfBOF puts it first, bfInserted
    // before the row whose id the buffer carries. With ids 1, 2, 3 and a carried id of 2, the
    // order becomes 1, new, 2, 3. If that row is gone, the end is used.
    size_t position = rows_.size();
    if (GetBookmarkFlag(buffer) == bfBOF) {
      position = 0;
    } else if (GetBookmarkFlag(buffer) == bfInserted) {
      const int64_t before = IndexOf(RowId(buffer));
      if (before >= 0) position = static_cast<size_t>(before);
    }
    InsertRow(position, buffer);
  }
  // Dropped last, so a post that fails keeps the old values for the edit still under way.
  old_record_.clear();
}

void MemDataSet::InternalCancel() {
  Enter("InternalCancel", [] { return std::string("InternalCancel"); });
  // The edits were made in the buffer and not in rows_, so there is nothing else to undo.
  old_record_.clear();
}

void MemDataSet::InternalRefresh() {
  Enter("InternalRefresh", [] { return std::string("InternalRefresh"); });
}

// Numbers and finding.

int32_t MemDataSet::GetRecNo() {
  if (State() == dsInsert || IsEmpty()) return -1;
  const int64_t index = IndexOf(RowId(ActiveBuffer()));
  // Numbers count from 1 over all rows, filtered out or not: with the first row hidden, the second
  // is still 2.
  return index < 0 ? -1 : static_cast<int32_t>(index + 1);
}

void MemDataSet::SetRecNo(int32_t value) {
  // This can post a pending record and so change the row count, which is why the range is checked
  // after it.
  CheckBrowseMode();
  if (value < 1 || value > RowCount()) return;
  DoBeforeScroll();
  cursor_ = value - 1;
  Resync({rmCenter});
  DoAfterScroll();
}

int32_t MemDataSet::GetRecordCount() {
  CheckActive();
  return RowCount();
}

bool MemDataSet::FindRecord(bool restart, bool go_forward) {
  if (recorder_ != nullptr) Record(std::string("FindRecord(") + Bool(restart) + "," + Bool(go_forward) + ")");
  CheckBrowseMode();
  const auto count = static_cast<int64_t>(rows_.size());
  int64_t position;
  if (restart) {
    position = go_forward ? -1 : count;
  } else {
    UpdateCursorPos();
    // The search starts next to the active row: from index 1 of three, forward tries index 2 and
    // backward index 0. With restart it starts outside the rows, so the first or last is tried
    // too.
    position = IsEmpty() ? (go_forward ? -1 : count) : IndexOf(RowId(ActiveBuffer()));
  }
  // Rows are tested in a spare buffer, leaving the ring as it is until one matches.
  TRecordBuffer scratch = TempBuffer();
  for (position += go_forward ? 1 : -1; position >= 0 && position < count; position += go_forward ? 1 : -1) {
    Fill(scratch, rows_[static_cast<size_t>(position)]);
    if (!Accept(scratch, true)) continue;
    DoBeforeScroll();
    cursor_ = position;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
  }
  // Without a match the engine is told not to rely on its idea of where the cursor stands.
  CursorPosChanged();
  return false;
}

Variant MemDataSet::Lookup(const String& key_fields, const Variant& key_values, const String& result_fields) {
  if (!Active()) return Null();
  Scoped<TList> keys = NewScoped<TList>();
  Scoped<TList> results = NewScoped<TList>();
  GetFieldList(keys.get(), key_fields);
  GetFieldList(results.get(), result_fields);
  std::vector<uint8_t> scratch(buffer_size_, 0);
  const TRecordBuffer saved_buffer = filter_buffer_;
  // Borrows the filter state so that Value() reads the scratch row. The cursor and the ring do not
  // move, no scroll events run, and the filter handler is not asked.
  filter_buffer_ = scratch.data();
  const TDataSetState saved = SetTempState(dsFilter);
  Variant found = Null();
  try {
    for (const Row& row : rows_) {
      Fill(scratch.data(), row);
      bool match = true;
      for (int32_t i = 0; i < keys->Count() && match; ++i) {
        // A single key may be given as a plain value; several need an array in the order of
        // key_fields, such as 2 and "r2" for Id and Name.
        const Variant wanted = keys->Count() == 1 && !VarIsArray(key_values) ? key_values : key_values[i];
        match = VarCompareValue(static_cast<TField*>(keys->Items(i))->Value(), wanted) == vrEqual;
      }
      if (!match) continue;
      // One result field gives its plain value, several give an array. The first matching row ends
      // the search.
      if (results->Count() == 1) {
        found = static_cast<TField*>(results->Items(0))->Value();
      } else {
        std::vector<Variant> values;
        for (int32_t i = 0; i < results->Count(); ++i) values.push_back(static_cast<TField*>(results->Items(i))->Value());
        found = VarArrayOf(values);
      }
      break;
    }
  } catch (...) {
    RestoreState(saved);
    filter_buffer_ = saved_buffer;
    buffer_blobs_.erase(scratch.data());
    throw;
  }
  RestoreState(saved);
  filter_buffer_ = saved_buffer;
  // Fill made a BLOB entry under the scratch address, which must not outlast the vector.
  buffer_blobs_.erase(scratch.data());
  return found;
}

MemDataSet* NewSampleMemDataSet(TComponent* owner) {
  auto* data_set = New<MemDataSet>(owner);
  data_set->FieldDefs()->Add(u"Id", ftInteger);
  data_set->FieldDefs()->Add(u"Name", ftString, 20);
  data_set->FieldDefs()->Add(u"Data", ftBlob);
  // Records can be appended only while open. The rows outlast Close, so the caller gets a closed
  // dataset with three rows, and must free it if owner is null.
  data_set->Open();
  data_set->AppendRecord({1, u"r1", "blob1"});
  data_set->AppendRecord({2, u"r2", "blob2"});
  data_set->AppendRecord({3, u"r3", "blob3"});
  data_set->Close();
  return data_set;
}

}  // namespace vcl::testing
