// The definition collections of a dataset: TDefCollection and TNamedItem, their base;
// TFieldDef and TFieldDefs, the columns the driver describes.
//
// A definition collection belongs to its dataset (its owner) and is Updated while it
// matches the driver; a property-change data event of the dataset clears Updated, so
// that the next Update reads the definitions again. Names are found ignoring case;
// Find raises for a missing one, IndexOf answers -1.
//
// TFieldDefs.Add appends a definition whose FieldNo is its index + 1; Update reads the
// definitions through the dataset's InitFieldDefs when they are not Updated.
// TFieldDef.CreateField makes a field of the default class of its type (field_classes.h)
// owned by `owner`, with the definition's name, size, precision (BCD), required flag and
// number, in the definitions' dataset; an unknown type raises EDatabaseError.
// Not synchronised.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vcl/classes/collection.h"
#include "platform/vcl/db/db_types.h"

namespace vcl {

class TComponent;
class TDataSet;
class TField;

class TNamedItem : public TCollectionItem {
 public:
  using inherited = TCollectionItem;

  void DescribePublished(PropertyTable& table) override;

  const String& Name() const { return name_; }
  void SetName(const String& name) { name_ = name; }

 private:
  String name_;
};

class TDefCollection : public TOwnedCollection {
 public:
  using inherited = TOwnedCollection;

  void Create(TDataSet* data_set, TCollectionItemClass item_class);
  void Destroy() override;

  TDataSet* DataSet() const { return data_set_; }
  // The dataset calls it as it goes before the collection.
  void DetachDataSet() { data_set_ = nullptr; }
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  int32_t IndexOf(std::u16string_view name) const;
  // nil for a missing name.
  TNamedItem* Find(std::u16string_view name) const;

 private:
  TDataSet* data_set_ = nullptr;
  bool updated_ = false;
};

class TFieldDef : public TNamedItem {
 public:
  using inherited = TNamedItem;

  void Create(TCollection* collection);
  void Assign(TPersistent* source) override;
  void DescribePublished(PropertyTable& table) override;

  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type) { data_type_ = type; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t size) { size_ = size; }
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t precision) { precision_ = precision; }
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes attributes) { attributes_ = attributes; }
  bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool required);
  bool InternalCalcField() const { return internal_calc_field_; }
  void SetInternalCalcField(bool value) { internal_calc_field_ = value; }
  int32_t FieldNo() const { return field_no_; }
  void SetFieldNo(int32_t field_no) { field_no_ = field_no; }

  TField* CreateField(TComponent* owner);

 private:
  TFieldType data_type_ = ftUnknown;
  int32_t size_ = 0;
  int32_t precision_ = 0;
  TFieldAttributes attributes_;
  bool internal_calc_field_ = false;
  int32_t field_no_ = 0;
};

class TFieldDefs : public TDefCollection {
 public:
  using inherited = TDefCollection;

  void Create(TDataSet* data_set);

  TFieldDef* Add(const String& name, TFieldType type, int32_t size = 0, bool required = false);
  TFieldDef* AddFieldDef();
  TFieldDef* Items(int32_t index) const;
  // SFieldNotFound with the dataset for a missing name.
  TFieldDef* Find(std::u16string_view name) const;
  void Update();
};

}  // namespace vcl
