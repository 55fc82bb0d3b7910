// TField: one column of a dataset as its user sees it, and the base of the field
// classes (string_fields.h, numeric_fields.h, date_time_fields.h, binary_fields.h,
// blob_fields.h).
//
// A field holds no value: it reads and writes its dataset's current record through
// DataSet()->GetFieldData and SetFieldData, in its class's native format (DataSize
// bytes; the formats are fixed per class, since drivers write record buffers in them).
// Dates, times and BCD values also have an own form (a TDateTime, a Currency) that
// the dataset's DataConvert turns into the native one: GetData and SetData take the
// native flag for it. A null value is a nil buffer.
//
// Writers (SetValue, SetAs..., Clear) go straight to DataSet()->SetFieldData, once,
// with no state, read-only or required check of their own and in every state: the
// dataset and its driver decide. A field without a dataset raises EDatabaseError. An
// As... that the class does not support raises EDatabaseError "Cannot access field
// '%s' as type %s". Validate(buffer), which drivers call before they store a value,
// runs OnValidate; reads inside it see the value in `buffer`.
//
// OldValue, NewValue and CurValue ask the dataset's GetStateFieldValue for the value in
// that state; the state is as it was afterwards. Not synchronised: a field belongs to
// its dataset's thread.
#pragma once

#include <cstdint>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/db/db_types.h"
#include "platform/vcl/rtl/currency.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {

class TDataSet;

class TField : public TComponent {
 public:
  using inherited = TComponent;

  void Create(TComponent* owner);
  void Destroy() override;
  void Assign(TPersistent* source) override;

  TDataSet* DataSet() const { return data_set_; }
  // Moves the field into the fields of `data_set` (nil: out of any); both datasets
  // must be inactive.
  virtual void SetDataSet(TDataSet* data_set);

  const String& FieldName() const { return field_name_; }
  void SetFieldName(const String& name);
  // 1-based in the dataset's field definitions; -1 for a calculated or lookup field,
  // 0 for one that is not bound.
  int32_t FieldNo() const { return field_no_; }
  void SetFieldNo(int32_t field_no) { field_no_ = field_no; }
  // Its place in the dataset's fields; -1 without a dataset.
  int32_t Index() const;
  void SetIndex(int32_t index);
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type) { data_type_ = type; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t size);
  // The native format's size in bytes.
  virtual int32_t DataSize() const { return 0; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  virtual bool IsBlob() const { return false; }
  // Calculated and lookup fields: their place in the record's calculated area; BLOB
  // fields: their slot among the dataset's BLOB fields. Set by BindFields.
  int32_t Offset() const { return offset_; }
  void SetOffset(int32_t offset) { offset_ = offset; }

  // Values: X() reads through the virtual GetAsX, SetAsX writes.
  Variant Value() { return GetAsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  String AsString() { return GetAsString(); }
  int32_t AsInteger() { return GetAsInteger(); }
  double AsFloat() { return GetAsFloat(); }
  bool AsBoolean() { return GetAsBoolean(); }
  TDateTime AsDateTime() { return GetAsDateTime(); }
  Currency AsCurrency() { return GetAsCurrency(); }
  Variant AsVariant() { return GetAsVariant(); }
  // The class's own value kinds; the base raises the access error for each.
  virtual Variant GetAsVariant();
  virtual void SetAsVariant(const Variant& value);
  virtual String GetAsString();
  virtual void SetAsString(const String& value);
  virtual int32_t GetAsInteger();
  virtual void SetAsInteger(int32_t value);
  virtual double GetAsFloat();
  virtual void SetAsFloat(double value);
  virtual bool GetAsBoolean();
  virtual void SetAsBoolean(bool value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTime(TDateTime value);
  virtual Currency GetAsCurrency();
  virtual void SetAsCurrency(Currency value);
  virtual bool IsNull();
  virtual void Clear();

  Variant OldValue();
  Variant NewValue();
  void SetNewValue(const Variant& value);
  Variant CurValue();

  // Raw access in the native format (or the own form with native false). GetData
  // answers whether the value is not null; a nil buffer only asks that.
  bool GetData(void* buffer, bool native = true);
  void SetData(const void* buffer, bool native = true);
  // Runs OnValidate with `buffer` (native, nil for null) as the field's value.
  virtual void Validate(const void* buffer);
  // Releases what the field keeps of the current record (BLOB fields).
  virtual void FreeBuffers() {}

  // Attributes.
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  // The label, or the field name when none was set.
  String DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(const String& label) { display_label_ = label; }
  String DisplayName() const { return DisplayLabel(); }
  const String& Origin() const { return origin_; }
  void SetOrigin(const String& origin) { origin_ = origin; }
  const String& DefaultExpression() const { return default_expression_; }
  void SetDefaultExpression(const String& text) { default_expression_ = text; }
  const String& CustomConstraint() const { return custom_constraint_; }
  void SetCustomConstraint(const String& text) { custom_constraint_ = text; }
  const String& ImportedConstraint() const { return imported_constraint_; }
  void SetImportedConstraint(const String& text) { imported_constraint_ = text; }
  const String& ConstraintErrorMessage() const { return constraint_error_message_; }
  void SetConstraintErrorMessage(const String& text) { constraint_error_message_ = text; }
  // A constraint of either kind or a default expression.
  bool HasConstraints() const;
  TProviderFlags ProviderFlags() const { return provider_flags_; }
  void SetProviderFlags(TProviderFlags flags) { provider_flags_ = flags; }

  // Lookup fields.
  TDataSet* LookupDataSet() const { return lookup_data_set_; }
  void SetLookupDataSet(TDataSet* data_set) { lookup_data_set_ = data_set; }
  const String& KeyFields() const { return key_fields_; }
  void SetKeyFields(const String& names) { key_fields_ = names; }
  const String& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(const String& names) { lookup_key_fields_ = names; }
  const String& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(const String& name) { lookup_result_field_ = name; }

  Event<void(TField* sender)> OnChange;
  Event<void(TField* sender)> OnValidate;

  // The dataset runs it for a field-change data event.
  virtual void Change();

 protected:
  // Checks a size for the class (SInvalidFieldSize); the base takes only 0.
  virtual void CheckTypeSize(int32_t size);
  [[noreturn]] void AccessError(const char16_t* type_name);
  // EDatabaseError naming the field for a value outside [min, max].
  [[noreturn]] void RangeError(const String& value, const String& min, const String& max);
  // Raises unless the field has a dataset.
  TDataSet& CheckDataSet();

 private:
  TDataSet* data_set_ = nullptr;
  String field_name_;
  int32_t field_no_ = 0;
  TFieldType data_type_ = ftUnknown;
  int32_t size_ = 0;
  TFieldKind field_kind_ = fkData;
  int32_t offset_ = 0;
  bool required_ = false;
  bool read_only_ = false;
  bool visible_ = true;
  String display_label_;
  String origin_;
  String default_expression_;
  String custom_constraint_;
  String imported_constraint_;
  String constraint_error_message_;
  TProviderFlags provider_flags_{pfInWhere, pfInUpdate};
  TDataSet* lookup_data_set_ = nullptr;
  String key_fields_;
  String lookup_key_fields_;
  String lookup_result_field_;
  // While OnValidate runs: the value being validated.
  bool validating_ = false;
  const void* value_buffer_ = nullptr;
};

}  // namespace vcl
