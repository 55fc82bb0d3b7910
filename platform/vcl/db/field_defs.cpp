/*
 * Keeps the column definitions of a dataset and turns them into fields. Collections register with
 * their dataset on creation and leave it on destruction. Update fills them through the dataset's
 * InitFieldDefs, and CreateField then looks up the class for a definition's type, configures a new
 * field and attaches it to the same dataset.
 */
#include "platform/vcl/db/field_defs.h"

#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_classes.h"
#include "platform/vcl/db/numeric_fields.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {

void TNamedItem::DescribePublished(PropertyTable& table) {
  inherited::DescribePublished(table);
  table.AddString(u"Name", this, &TNamedItem::Name, &TNamedItem::SetName);
}

// Registration comes after the inherited part, so the dataset receives a collection that is
// already set up. A nil dataset is allowed and skips it.
void TDefCollection::Create(TDataSet* data_set, TCollectionItemClass item_class) {
  inherited::Create(data_set, item_class);
  data_set_ = data_set;
  if (data_set_ != nullptr) data_set_->AddDefCollection(this);
}

// If the dataset went first, DetachDataSet has set the pointer to nil and there is nothing to
// leave.
void TDefCollection::Destroy() {
  if (data_set_ != nullptr) data_set_->RemoveDefCollection(this);
  inherited::Destroy();
}

// Linear search ignoring case; with duplicate names the lowest index wins.
int32_t TDefCollection::IndexOf(std::u16string_view name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (AnsiSameText(static_cast<TNamedItem*>(GetItem(i))->Name(), name)) return i;
  }
  return -1;
}

TNamedItem* TDefCollection::Find(std::u16string_view name) const {
  const int32_t index = IndexOf(name);
  return index < 0 ? nullptr : static_cast<TNamedItem*>(GetItem(index));
}

// Index() is valid only after the inherited part has put the item into its collection. The first
// definition, at index 0, gets number 1.
void TFieldDef::Create(TCollection* collection) {
  inherited::Create(collection);
  field_no_ = Index() + 1;
}

// field_no_ is left out on purpose of position: the copy keeps the number it got in its own
// collection. A nil source fails the cast and goes to the inherited Assign.
void TFieldDef::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TFieldDef*>(source);
  if (other == nullptr) {
    inherited::Assign(source);
    return;
  }
  SetName(other->Name());
  data_type_ = other->data_type_;
  size_ = other->size_;
  precision_ = other->precision_;
  attributes_ = other->attributes_;
  internal_calc_field_ = other->internal_calc_field_;
}

void TFieldDef::DescribePublished(PropertyTable& table) {
  inherited::DescribePublished(table);
  table.AddSet(u"Attributes", this, &TFieldDef::Attributes, &TFieldDef::SetAttributes, FieldAttributeNames(), 0);
  table.AddEnumeration(u"DataType", this, &TFieldDef::DataType, &TFieldDef::SetDataType, FieldTypeNames(), ftUnknown);
  table.AddInteger(u"Precision", this, &TFieldDef::Precision, &TFieldDef::SetPrecision, 0);
  table.AddInteger(u"Size", this, &TFieldDef::Size, &TFieldDef::SetSize, 0);
}

void TFieldDef::SetRequired(bool required) {
  if (required) {
    attributes_.Include(faRequired);
  } else {
    attributes_.Exclude(faRequired);
  }
}

// The definition must sit in a TDefCollection, as the cast of its collection is unchecked. A type
// without a class raises before anything is made.
TField* TFieldDef::CreateField(TComponent* owner) {
  TDataSet* data_set = static_cast<TDefCollection*>(Collection())->DataSet();
  TFieldClass field_class = DefaultFieldClass(data_type_);
  if (field_class == nullptr) DatabaseErrorFmt(SFieldTypeUnsupported, {Name(), vcl::Name(data_type_)}, data_set);
  TField* field = field_class(owner);
  try {
    // Raises if the class does not take this size, for example a nonzero size on a class that
    // keeps the base check.
    field->SetSize(size_);
    field->SetFieldName(Name());
    // Needed because classes serve several types: a TStringField may stand for ftString or
    // ftFixedChar.
    field->SetDataType(data_type_);
    field->SetRequired(Required());
    field->SetFieldNo(field_no_);
    if (internal_calc_field_) field->SetFieldKind(fkInternalCalc);
    if (auto* bcd = dynamic_cast<TBCDField*>(field)) bcd->SetPrecision(precision_);
    // Attached last, so the dataset gets a field whose name, size, type and kind are already set.
    field->SetDataSet(data_set);
  } catch (...) {
    // The owner would otherwise keep a half-configured field until its own destruction.
    Free(field);
    throw;
  }
  return field;
}

void TFieldDefs::Create(TDataSet* data_set) { inherited::Create(data_set, ItemClass<TFieldDef>); }

TFieldDef* TFieldDefs::Add(const String& name, TFieldType type, int32_t size, bool required) {
  TFieldDef* def = AddFieldDef();
  def->SetName(name);
  def->SetDataType(type);
  def->SetSize(size);
  def->SetRequired(required);
  return def;
}

TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(inherited::Add()); }

TFieldDef* TFieldDefs::Items(int32_t index) const { return static_cast<TFieldDef*>(GetItem(index)); }

// Hides the base Find, which answers nil; here the result can be used without a test.
TFieldDef* TFieldDefs::Find(std::u16string_view name) const {
  auto* def = static_cast<TFieldDef*>(inherited::Find(name));
  if (def == nullptr) DatabaseErrorFmt(SFieldNotFound, {String(name)}, DataSet());
  return def;
}

// Updated is set after the read, so if InitFieldDefs raises, the next call tries again. Without a
// dataset the call does nothing.
void TFieldDefs::Update() {
  if (Updated() || DataSet() == nullptr) return;
  DataSet()->InitFieldDefs();
  SetUpdated(true);
}

}  // namespace vcl
