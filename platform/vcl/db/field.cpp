/*
 * Implements the behaviour that field classes share: membership of a dataset, the route of values
 * to and from the record, and validation. Reads and writes pass through GetData and SetData, which
 * hand them to the dataset. While Validate runs its handler, GetData answers from the buffer under
 * validation instead. Changes to a field's structure first require the dataset to be inactive. The
 * typed accessors at the end refuse access until a derived class overrides them.
 */
#include "platform/vcl/db/field.h"

#include <cstring>
#include <vector>

#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/ansi.h"

namespace vcl {

void TField::Create(TComponent* owner) { inherited::Create(owner); }

// Unlike SetDataSet this makes no CheckInactive call, since a field being destroyed must not stay
// in the dataset's list as a dangling pointer.
void TField::Destroy() {
  // A field that goes leaves its dataset whatever the dataset's state.
  if (data_set_ != nullptr) data_set_->Fields()->Remove(this);
  // Cleared before the inherited part runs, so that code called from there finds a field without a
  // dataset.
  data_set_ = nullptr;
  inherited::Destroy();
}

// Copies the value alone, through a Variant; name, size, kind and attributes stay as they were. A
// nil source writes null.
void TField::Assign(TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  if (auto* other = dynamic_cast<TField*>(source)) {
    SetAsVariant(other->GetAsVariant());
    return;
  }
  inherited::Assign(source);
}

// Both datasets are checked before either list changes. The field joins the new list first and
// leaves the old one afterwards, so if Add raises, data_set_ and the old membership still agree.
void TField::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_) return;
  if (data_set_ != nullptr) data_set_->CheckInactive();
  if (data_set != nullptr) {
    data_set->CheckInactive();
    data_set->Fields()->Add(this);
  }
  if (data_set_ != nullptr) data_set_->Fields()->Remove(this);
  data_set_ = data_set;
}

// The test against `this` lets a field change the case of its own name, as FindField ignores case:
// "Id" to "ID" finds the field itself. Without a dataset there is nothing to compare with and the
// name is taken as it is.
void TField::SetFieldName(const String& name) {
  if (data_set_ != nullptr) {
    TField* other = data_set_->FindField(name);
    if (other != nullptr && other != this) DatabaseErrorFmt(SDuplicateFieldName, {name}, data_set_);
  }
  field_name_ = name;
}

int32_t TField::Index() const { return data_set_ == nullptr ? -1 : data_set_->Fields()->IndexOf(this); }

void TField::SetIndex(int32_t index) {
  if (data_set_ != nullptr) data_set_->Fields()->SetFieldIndex(this, index);
}

// The virtual CheckTypeSize raises before size_ is written, so a refused size leaves the old one
// in place.
void TField::SetSize(int32_t size) {
  if (data_set_ != nullptr) data_set_->CheckInactive();
  CheckTypeSize(size);
  size_ = size;
}

void TField::CheckTypeSize(int32_t size) {
  if (size != 0) DatabaseError(SInvalidFieldSize, data_set_);
}

void TField::SetFieldKind(TFieldKind kind) {
  if (data_set_ != nullptr) data_set_->CheckInactive();
  field_kind_ = kind;
}

bool TField::HasConstraints() const {
  return !custom_constraint_.empty() || !imported_constraint_.empty() || !default_expression_.empty();
}

TDataSet& TField::CheckDataSet() {
  if (data_set_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()}, this);
  return *data_set_;
}

// Outside validation the dataset answers. During validation the value is value_buffer_, where nil
// means null and gives false. The dataset is required in both cases, even for a mere null test.
bool TField::GetData(void* buffer, bool native) {
  TDataSet& data_set = CheckDataSet();
  if (!validating_) return data_set.GetFieldData(this, buffer, native);
  if (value_buffer_ == nullptr) return false;
  if (buffer != nullptr) {
    if (native) {
      // Copies DataSize() bytes whatever the value's length, so the caller's buffer must have that
      // room: 8 bytes for a TStringField of size 7.
      std::memcpy(buffer, value_buffer_, static_cast<size_t>(DataSize()));
    } else {
      // The pending value is native and the caller wants the own form, hence false for the
      // direction of the conversion.
      data_set.DataConvert(this, value_buffer_, buffer, false);
    }
  }
  return true;
}

void TField::SetData(const void* buffer, bool native) { CheckDataSet().SetFieldData(this, buffer, native); }

// A handler rejects a value by raising; the exception passes on to the caller. With no handler
// assigned the value is accepted as it is.
void TField::Validate(const void* buffer) {
  if (!OnValidate.Assigned()) return;
  // Reads inside the handler see `buffer`; a nested Validate keeps the outer value.
  const bool was_validating = validating_;
  const void* was_buffer = value_buffer_;
  validating_ = true;
  value_buffer_ = buffer;
  try {
    OnValidate(this);
  } catch (...) {
    // Restored on this path too. Otherwise later reads would still go to value_buffer_, which may
    // no longer exist once the caller has unwound.
    validating_ = was_validating;
    value_buffer_ = was_buffer;
    throw;
  }
  validating_ = was_validating;
  value_buffer_ = was_buffer;
}

// The nil buffer asks for the null state without copying a value, so this also works during
// validation.
bool TField::IsNull() { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

void TField::Change() {
  if (OnChange.Assigned()) OnChange(this);
}

Variant TField::OldValue() { return CheckDataSet().GetStateFieldValue(dsOldValue, this); }

Variant TField::NewValue() { return CheckDataSet().GetStateFieldValue(dsNewValue, this); }

void TField::SetNewValue(const Variant& value) { CheckDataSet().SetStateFieldValue(dsNewValue, this, value); }

Variant TField::CurValue() { return CheckDataSet().GetStateFieldValue(dsCurValue, this); }

void TField::AccessError(const char16_t* type_name) {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), type_name}, nullptr);
}

void TField::RangeError(const String& value, const String& min, const String& max) {
  DatabaseErrorFmt(SFieldRangeError, {value, DisplayName(), min, max}, nullptr);
}

// These bodies need no return statement because AccessError is [[noreturn]]. A derived class
// overrides the pairs it supports; the others keep raising.
Variant TField::GetAsVariant() { AccessError(u"Variant"); }
void TField::SetAsVariant(const Variant&) { AccessError(u"Variant"); }
String TField::GetAsString() { AccessError(u"String"); }
void TField::SetAsString(const String&) { AccessError(u"String"); }
int32_t TField::GetAsInteger() { AccessError(u"Integer"); }
void TField::SetAsInteger(int32_t) { AccessError(u"Integer"); }
double TField::GetAsFloat() { AccessError(u"Float"); }
void TField::SetAsFloat(double) { AccessError(u"Float"); }
bool TField::GetAsBoolean() { AccessError(u"Boolean"); }
void TField::SetAsBoolean(bool) { AccessError(u"Boolean"); }
TDateTime TField::GetAsDateTime() { AccessError(u"DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError(u"DateTime"); }
Currency TField::GetAsCurrency() { AccessError(u"Currency"); }
void TField::SetAsCurrency(Currency) { AccessError(u"Currency"); }

}  // namespace vcl
