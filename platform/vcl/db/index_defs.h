// TIndexDef and TIndexDefs: the indexes a dataset describes.
//
// An index definition names its fields ("A;B"), its options, the fields compared
// ignoring case and those in descending order, or an expression. TIndexDefs belongs to
// its dataset: Update asks the dataset's UpdateIndexDefs once, until a property-change
// data event clears Updated. Find raises SIndexNotFound for a missing name.
// GetIndexForFields answers the first non-expression index (case-insensitive when
// asked) whose field list is the given one, else the first whose list starts with it
// at a field boundary, else nil (FindIndexForFields raises instead). GetIndexDefs
// copies the definitions that have all of the given options.
// Not synchronised.
#pragma once

#include <string_view>

#include "platform/vcl/db/field_defs.h"

namespace vcl {

class TIndexDef : public TNamedItem {
 public:
  using inherited = TNamedItem;

  void Assign(TPersistent* source) override;
  void DescribePublished(PropertyTable& table) override;

  const String& Fields() const { return fields_; }
  void SetFields(const String& fields) { fields_ = fields; }
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options) { options_ = options; }
  const String& CaseInsFields() const { return case_ins_fields_; }
  void SetCaseInsFields(const String& fields) { case_ins_fields_ = fields; }
  const String& DescFields() const { return desc_fields_; }
  void SetDescFields(const String& fields) { desc_fields_ = fields; }
  const String& Expression() const { return expression_; }
  void SetExpression(const String& expression) { expression_ = expression; }
  const String& Source() const { return source_; }
  void SetSource(const String& source) { source_ = source; }

 private:
  String fields_;
  TIndexOptions options_;
  String case_ins_fields_;
  String desc_fields_;
  String expression_;
  String source_;
};

class TIndexDefs : public TDefCollection {
 public:
  using inherited = TDefCollection;

  void Create(TDataSet* data_set);

  TIndexDef* Add(const String& name, const String& fields, TIndexOptions options);
  TIndexDef* AddIndexDef();
  TIndexDef* Items(int32_t index) const;
  TIndexDef* Find(std::u16string_view name) const;
  void Update();
  TIndexDef* GetIndexForFields(std::u16string_view fields, bool case_insensitive);
  // As GetIndexForFields, raising SNoIndexForFields where it answers nil.
  TIndexDef* FindIndexForFields(std::u16string_view fields);
};

// A new list (the caller frees it) of copies of the definitions of `defs` whose
// options include all of `types` (every one for none); `defs` is updated first.
TIndexDefs* GetIndexDefs(TIndexDefs* defs, TIndexOptions types);

}  // namespace vcl
