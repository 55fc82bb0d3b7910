// TDataSet: state, fields, definitions, binding and field data.
#include <cstring>
#include <vector>

#include "platform/vcl/classes/list.h"
#include "platform/vcl/db/check_constraints.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

// The names of "A;B;C", blanks kept (field names may hold them); empty parts skipped.
std::vector<std::u16string_view> SplitNames(std::u16string_view names) {
  // The parts are views into names, so the text behind names must outlive them.
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  // For "A;;B" the parts are 0 to 1 and 3 to 4; the empty one at 2 is skipped, and start then
  // becomes 5, past the size of 4, which ends the loop.
  while (start <= names.size()) {
    size_t end = names.find(u';', start);
    if (end == std::u16string_view::npos) end = names.size();
    if (end > start) parts.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

void TDataSet::Create(TComponent* owner) {
  inherited::Create(owner);
  fields_ = New<TFields>(this);
  field_defs_ = New<TFieldDefs>(this);
  constraints_ = New<TCheckConstraints>(this);
}

void TDataSet::SetConstraints(TCheckConstraints* value) { constraints_->Assign(value); }

void TDataSet::Destroy() {
  // BeforeDestruction marked the dataset: closing fires no BeforeClose.
  SetActive(false);
  while (!data_sources_.empty()) data_sources_.back()->SetDataSet(nullptr);
  // DestroyFields works through fields_, so it must run before that list is freed.
  DestroyFields();
  FreeAndNil(field_defs_);
  FreeAndNil(fields_);
  FreeAndNil(constraints_);
  // A collection that outlives its dataset forgets it.
  for (TDefCollection* defs : def_collections_) defs->DetachDataSet();
  def_collections_.clear();
  inherited::Destroy();
}

// State.

void TDataSet::SetState(TDataSetState state) {
  if (state == state_) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches the state without an event; while temp_state_depth_ is above 0, DataEvent keeps other
// events from the data sources too. Each call needs a RestoreState with the returned state, on
// error paths as well, or the sources stay cut off.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState previous = state_;
  state_ = state;
  modified_ = false;
  ++temp_state_depth_;
  return previous;
}

void TDataSet::RestoreState(TDataSetState state) {
  if (temp_state_depth_ > 0) --temp_state_depth_;
  state_ = state;
  modified_ = false;
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(SDataSetOpen, this);
}

// Fields.

int32_t TDataSet::FieldCount() const { return fields_->Count(); }

TField* TDataSet::FieldByName(std::u16string_view name) const { return fields_->FieldByName(name); }

TField* TDataSet::FindField(std::u16string_view name) const { return fields_->FindField(name); }

void TDataSet::GetFieldList(TList* list, std::u16string_view names) const {
  for (std::u16string_view name : SplitNames(names)) list->Add(FieldByName(name));
}

Variant TDataSet::FieldValues(std::u16string_view names) const {
  const auto parts = SplitNames(names);
  if (parts.size() == 1) return FieldByName(parts[0])->Value();
  std::vector<TField*> fields;
  for (std::u16string_view name : parts) fields.push_back(FieldByName(name));  // every name before any value
  std::vector<Variant> values;
  for (TField* field : fields) values.push_back(field->Value());
  return VarArrayOf(values);
}

void TDataSet::SetFieldValues(std::u16string_view names, const Variant& values) {
  const auto parts = SplitNames(names);
  if (parts.size() == 1) {
    FieldByName(parts[0])->SetValue(values);
    return;
  }
  // An array with bounds 0 to 2 counts as 2 - 0 + 1 = 3 values and needs exactly 3 names; a single
  // value for several names is refused too.
  if (!VarIsArray(values) || VarArrayHighBound(values, 1) - VarArrayLowBound(values, 1) + 1 !=
                                 static_cast<int32_t>(parts.size())) {
    throw EVariantTypeCastError(u"The values do not match the fields %s", {String(names)});
  }
  for (size_t i = 0; i < parts.size(); ++i) FieldByName(parts[i])->SetValue(values[static_cast<int32_t>(i)]);
}

void TDataSet::CreateFields() {
  for (int32_t i = 0; i < field_defs_->Count(); ++i) {
    TFieldDef* def = field_defs_->Items(i);
    if (def->DataType() != ftUnknown && !def->Attributes().Contains(faHiddenCol)) def->CreateField(this);
  }
}

// Gives the fields their places in the record when binding and resets their offsets when not. Both
// totals start from zero on each call, so binding again does not add to the last result.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  blob_field_count_ = 0;
  for (int32_t i = 0; i < fields_->Count(); ++i) {
    TField* field = fields_->Fields(i);
    if (!binding) {
      if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) field->SetFieldNo(0);
      field->SetOffset(0);
      continue;
    }
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      field->SetFieldNo(-1);
      // Calculated and lookup fields lie one after another, each taking one byte more than its
      // data: sizes 4 and 8 give offsets 0 and 5 and a total of 14.
      field->SetOffset(calc_fields_size_);
      calc_fields_size_ += field->DataSize() + 1;
      continue;
    }
    TFieldDef* def = field_defs_->Find(field->FieldName());
    // A field of another type would misread the stored bytes, so the types must match; the one
    // exception is a fixed-length character column read through a string field.
    if (def->DataType() != field->DataType() && !(def->DataType() == ftFixedChar && field->DataType() == ftString)) {
      DatabaseErrorFmt(SFieldTypeMismatch,
                       {field->DisplayName(), vcl::Name(field->DataType()), vcl::Name(def->DataType())}, this);
    }
    field->SetFieldNo(def->FieldNo());
    if (field->IsBlob()) {
      // For a blob the offset is its index among the blobs: two blob fields get 0 and 1, and
      // blob_field_count_ ends at 2.
      field->SetOffset(blob_field_count_++);
    } else {
      field->SetOffset(0);
    }
  }
}

void TDataSet::DestroyFields() {
  if (fields_ != nullptr) fields_->Clear();
  default_fields_ = false;
}

void TDataSet::FreeFieldBuffers() {
  for (int32_t i = 0; i < fields_->Count(); ++i) fields_->Fields(i)->FreeBuffers();
}

// Field data.

bool TDataSet::GetFieldData(TField*, void*) { AbstractError(); }

void TDataSet::SetFieldData(TField*, const void*) { AbstractError(); }

// Reads the stored form into a scratch buffer through the two-argument overload, then converts it
// for the caller. A false result leaves the caller's buffer untouched. Native data or a null
// buffer needs no conversion and goes straight through.
bool TDataSet::GetFieldData(TField* field, void* buffer, bool native) {
  if (native || buffer == nullptr) return GetFieldData(field, buffer);
  std::vector<uint8_t> stored(static_cast<size_t>(field->DataSize()), 0);
  if (!GetFieldData(field, stored.data())) return false;
  DataConvert(field, stored.data(), buffer, false);
  return true;
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool native) {
  if (native || buffer == nullptr) {
    SetFieldData(field, buffer);
    return;
  }
  std::vector<uint8_t> stored(static_cast<size_t>(field->DataSize()), 0);
  DataConvert(field, buffer, stored.data(), true);
  SetFieldData(field, stored.data());
}

void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool to_native) {
  switch (field->DataType()) {
    case ftDate:
    case ftTime: {
      if (to_native) {
        TDateTime value;
        std::memcpy(&value, source, sizeof value);
        const TTimeStamp stamp = DateTimeToTimeStamp(value);
        const int32_t stored = field->DataType() == ftDate ? stamp.Date : stamp.Time;
        std::memcpy(dest, &stored, sizeof stored);
      } else {
        int32_t stored;
        std::memcpy(&stored, source, sizeof stored);
        // A date is stored as a day number, a time as milliseconds since midnight. DateDelta is
        // the day on which TDateTime is 0, so a time comes back as a pure fraction: 06:00 is
        // stored as 21,600,000 and read as 0.25.
        const TTimeStamp stamp = field->DataType() == ftDate ? TTimeStamp{0, stored} : TTimeStamp{stored, DateDelta};
        const TDateTime value = TimeStampToDateTime(stamp);
        std::memcpy(dest, &value, sizeof value);
      }
      break;
    }
    case ftDateTime: {
      double value;
      std::memcpy(&value, source, sizeof value);
      // Both forms are doubles, so one variable serves: the stored one counts milliseconds,
      // 86,400,000 to a day, and the other counts days.
      value = to_native ? TimeStampToMSecs(DateTimeToTimeStamp(value)) : TimeStampToDateTime(MSecsToTimeStamp(value));
      std::memcpy(dest, &value, sizeof value);
      break;
    }
    case ftBCD: {
      if (to_native) {
        Currency value;
        std::memcpy(&value, source, sizeof value);
        const TBcd bcd = CurrToBcd(value);
        std::memcpy(dest, &bcd, sizeof bcd);
      } else {
        TBcd bcd;
        std::memcpy(&bcd, source, sizeof bcd);
        // Currency holds four decimal places, so finer digits of the stored number do not come
        // through.
        const Currency value = BcdToCurr(bcd);
        std::memcpy(dest, &value, sizeof value);
      }
      break;
    }
    default:
      std::memmove(dest, source, static_cast<size_t>(field->DataSize()));
      break;
  }
}

// Copies the text unchanged with its terminator and returns the length without it: "abc" moves 4
// bytes and returns 3. Source and dest may overlap or be the same; a null source returns 0 and
// leaves dest alone.
int32_t TDataSet::Translate(const char* source, char* dest, bool) {
  if (source == nullptr) return 0;
  const size_t length = std::strlen(source);
  if (source != dest) std::memmove(dest, source, length + 1);
  return static_cast<int32_t>(length);
}

void TDataSet::CloseBlob(TField*) {}

TStream* TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { AbstractError(); }

// Reads the value while the dataset is in the given state, and puts the saved state back whether
// or not the read throws.
Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  const TDataSetState saved = SetTempState(state);
  try {
    Variant value = field->Value();
    RestoreState(saved);
    return value;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  const TDataSetState saved = SetTempState(state);
  try {
    field->SetValue(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// Definitions.

void TDataSet::InitFieldDefs() {
  // An open cursor is used as it stands; a closed one is opened for the definitions alone and
  // closed again, so the dataset ends as it began.
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
      // The open's error is the one to report.
    }
    throw;
  }
  CloseCursor();
}

void TDataSet::InternalInitFieldDefs() { AbstractError(); }

bool TDataSet::IsCursorOpen() { AbstractError(); }

void TDataSet::InternalOpen() { AbstractError(); }

void TDataSet::InternalClose() { AbstractError(); }

// A registered collection is marked as not updated by dePropertyChange and detached by Destroy.
// One freed earlier must be removed first, or def_collections_ keeps a dead pointer.
void TDataSet::AddDefCollection(TDefCollection* defs) { def_collections_.push_back(defs); }

void TDataSet::RemoveDefCollection(TDefCollection* defs) { std::erase(def_collections_, defs); }

}  // namespace vcl
