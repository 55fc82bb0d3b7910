/*
 * Keeps parameters in step with their sources: other parameters, dataset fields and whole lists.
 * Values mostly enter through SetValue, which also sets the bound flag, so code that must preserve
 * an unbound state copies the flag separately. The list finds its items by a linear,
 * case-insensitive search, on which both the raising lookup and the copying by name rest.
 */
#include "platform/vcl/db/params.h"

#include "platform/vcl/classes/component.h"
#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {

void TParam::Assign(TPersistent* source) {
  // The members are copied directly, bound flag included, so a copy of an unbound parameter stays
  // unbound.
  if (auto* param = dynamic_cast<TParam*>(source)) {
    SetName(param->Name());
    data_type_ = param->data_type_;
    param_type_ = param->param_type_;
    value_ = param->value_;
    bound_ = param->bound_;
    return;
  }
  if (auto* field = dynamic_cast<TField*>(source)) {
    AssignField(field);
    return;
  }
  inherited::Assign(source);
}

void TParam::DescribePublished(PropertyTable& table) {
  inherited::DescribePublished(table);
  table.AddEnumeration(u"DataType", this, &TParam::DataType, &TParam::SetDataType, FieldTypeNames(), ftUnknown);
  table.AddEnumeration(u"ParamType", this, &TParam::ParamType, &TParam::SetParamType, ParamTypeNames(), ptUnknown);
}

void TParam::SetValue(const Variant& value) {
  value_ = value;
  bound_ = true;
}

void TParam::Clear() { value_ = Null(); }

void TParam::AssignField(TField* field) {
  AssignFieldValue(field, field->Value());
  SetName(field->FieldName());
}

void TParam::AssignFieldValue(TField* field, const Variant& value) {
  data_type_ = field->DataType();
  SetValue(value);
}

void TParams::Create(TPersistent* owner) { inherited::Create(owner, ItemClass<TParam>); }

// The cast relies on Create having registered TParam as the item class.
TParam* TParams::Items(int32_t index) const { return static_cast<TParam*>(GetItem(index)); }

// Of several parameters with the same name the first one is found.
TParam* TParams::FindParam(std::u16string_view name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (AnsiSameText(Items(i)->Name(), name)) return Items(i);
  }
  return nullptr;
}

TParam* TParams::ParamByName(std::u16string_view name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) {
    DatabaseErrorFmt(SParameterNotFound, {String(name)}, dynamic_cast<TComponent*>(const_cast<TParams*>(this)->GetOwner()));
  }
  return param;
}

TParam* TParams::CreateParam(TFieldType type, const String& name, TParamType param_type) {
  auto* param = static_cast<TParam*>(Add());
  param->SetName(name);
  param->SetDataType(type);
  param->SetParamType(param_type);
  return param;
}

void TParams::AssignValues(TParams* source) {
  for (int32_t i = 0; i < source->Count(); ++i) {
    TParam* from = source->Items(i);
    TParam* to = FindParam(from->Name());
    if (to == nullptr) continue;
    // SetBound has to come last, because SetValue has just set the flag to true. If `source`
    // repeats a name, its later entry wins; if this list does, only the first namesake changes.
    to->SetDataType(from->DataType());
    to->SetValue(from->Value());
    to->SetBound(from->Bound());
  }
}

}  // namespace vcl
