/*
 * Describes a dataset's indexes and finds them by name, by field list or by options.
 * GetIndexForFields and GetIndexDefs call Update first, which has the dataset supply its
 * definitions unless the list is already marked updated; Find searches the list as it stands. The
 * typed accessors cast what the base collection returns, relying on Create having registered
 * TIndexDef as the item class.
 */
#include "platform/vcl/db/index_defs.h"

#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {

void TIndexDef::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TIndexDef*>(source);
  if (other == nullptr) {
    // A null source fails the cast as well, so it also ends in the inherited Assign.
    inherited::Assign(source);
    return;
  }
  SetName(other->Name());
  fields_ = other->fields_;
  options_ = other->options_;
  case_ins_fields_ = other->case_ins_fields_;
  desc_fields_ = other->desc_fields_;
  expression_ = other->expression_;
  source_ = other->source_;
}

void TIndexDef::DescribePublished(PropertyTable& table) {
  inherited::DescribePublished(table);
  table.AddString(u"CaseInsFields", this, &TIndexDef::CaseInsFields, &TIndexDef::SetCaseInsFields);
  table.AddString(u"DescFields", this, &TIndexDef::DescFields, &TIndexDef::SetDescFields);
  table.AddString(u"Expression", this, &TIndexDef::Expression, &TIndexDef::SetExpression);
  table.AddString(u"Fields", this, &TIndexDef::Fields, &TIndexDef::SetFields);
  table.AddSet(u"Options", this, &TIndexDef::Options, &TIndexDef::SetOptions, IndexOptionNames(), 0);
  table.AddString(u"Source", this, &TIndexDef::Source, &TIndexDef::SetSource);
}

void TIndexDefs::Create(TDataSet* data_set) { inherited::Create(data_set, ItemClass<TIndexDef>); }

TIndexDef* TIndexDefs::Add(const String& name, const String& fields, TIndexOptions options) {
  TIndexDef* def = AddIndexDef();
  def->SetName(name);
  def->SetFields(fields);
  def->SetOptions(options);
  return def;
}

TIndexDef* TIndexDefs::AddIndexDef() { return static_cast<TIndexDef*>(inherited::Add()); }

TIndexDef* TIndexDefs::Items(int32_t index) const { return static_cast<TIndexDef*>(GetItem(index)); }

TIndexDef* TIndexDefs::Find(std::u16string_view name) const {
  auto* def = static_cast<TIndexDef*>(inherited::Find(name));
  if (def == nullptr) DatabaseErrorFmt(SIndexNotFound, {String(name)}, DataSet());
  return def;
}

void TIndexDefs::Update() {
  if (Updated() || DataSet() == nullptr) return;
  DataSet()->UpdateIndexDefs();
  // Marked only after the dataset has answered: if UpdateIndexDefs raises, the next Update asks
  // again.
  SetUpdated(true);
}

TIndexDef* TIndexDefs::GetIndexForFields(std::u16string_view fields, bool case_insensitive) {
  Update();
  const auto usable = [case_insensitive](const TIndexDef* def) {
    return !def->Options().Contains(ixExpression) &&
           (!case_insensitive || def->Options().Contains(ixCaseInsensitive));
  };
  // The whole list is tried for an exact match first, so for "LAST" an index on "LAST" wins even
  // when "LAST;FIRST" stands before it.
  for (int32_t i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    if (usable(def) && AnsiCompareText(def->Fields(), fields) == 0) return def;
  }
  for (int32_t i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    const String& own = def->Fields();
    // The length test also keeps the read of own[fields.size()] below inside the string.
    if (!usable(def) || own.size() < fields.size()) continue;
    // For "LAST", "LAST;FIRST" has ';' at position 4 and matches, while "LASTX" has 'X' there and
    // does not.
    if (AnsiCompareText(std::u16string_view(own).substr(0, fields.size()), fields) == 0 &&
        (own.size() == fields.size() || own[fields.size()] == u';')) {
      return def;
    }
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::u16string_view fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(SNoIndexForFields, {String(fields)}, DataSet());
  return def;
}

TIndexDefs* GetIndexDefs(TIndexDefs* defs, TIndexOptions types) {
  defs->Update();
  TIndexDefs* result = New<TIndexDefs>(defs->DataSet());
  try {
    for (int32_t i = 0; i < defs->Count(); ++i) {
      TIndexDef* def = defs->Items(i);
      // A subset test: {ixUnique} accepts {ixPrimary, ixUnique}, and the empty set accepts every
      // definition.
      if (types <= def->Options()) result->AddIndexDef()->Assign(def);
    }
  } catch (...) {
    // The caller never receives the half-built list when a copy raises, so it is freed here.
    Free(result);
    throw;
  }
  return result;
}

}  // namespace vcl
