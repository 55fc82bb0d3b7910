// TFields: the fields of a dataset, in their order. It owns none of them: a field
// enters when its DataSet is set and leaves when it goes; Clear frees them all (the
// dataset's DestroyFields). Names are found ignoring case. Not synchronised.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/vcl/classes/object.h"

namespace vcl {

class TDataSet;
class TField;

class TFields : public TObject {
 public:
  using inherited = TObject;

  void Create(TDataSet* data_set);
  void Destroy() override;

  TDataSet* DataSet() const { return data_set_; }
  int32_t Count() const { return static_cast<int32_t>(fields_.size()); }
  // EListError outside 0 .. Count - 1.
  TField* Fields(int32_t index) const;
  int32_t IndexOf(const TField* field) const;
  TField* FindField(std::u16string_view name) const;
  // SFieldNotFound, with the dataset as the component, for a missing name.
  TField* FieldByName(std::u16string_view name) const;
  // The field whose FieldNo is `field_no`, or nil.
  TField* FieldByNumber(int32_t field_no) const;

  // SDuplicateFieldName for a name that another field has.
  void Add(TField* field);
  void Remove(TField* field);
  void SetFieldIndex(TField* field, int32_t index);
  // Frees every field.
  void Clear();

 private:
  TDataSet* data_set_ = nullptr;
  std::vector<TField*> fields_;
};

}  // namespace vcl
