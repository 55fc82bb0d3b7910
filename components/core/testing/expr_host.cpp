/*
 * Builds a small dataset in a fixed order: the definitions become fields, the optional calculated
 * field joins the same dataset, and only then is the host prepared and put into the edit state, so
 * that Set can write at once.
 */
#include "components/core/testing/expr_host.h"

#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/string_fields.h"

namespace vl::testing {

ExprHost::ExprHost(std::initializer_list<FieldSpec> fields, bool calculated)
    : form_(vcl::New<vcl::TComponent>(nullptr)) {
  form_->SetName(u"Form1");
  // The form owns the host, so host_ is a plain pointer that lives as long as form_.
  host_ = vcl::New<vcl::testing::FieldHost>(form_.get());
  host_->SetName(u"Table1");
  for (const FieldSpec& f : fields) host_->FieldDefs()->Add(f.name, f.type, f.size);
  host_->CreateFields();
  if (calculated) {
    vcl::TStringField* c1 = vcl::New<vcl::TStringField>(host_);
    c1->SetFieldName(u"C1");
    c1->SetSize(10);
    c1->SetFieldKind(vcl::fkCalculated);
    c1->SetDataSet(host_);
  }
  host_->Prepare();
  host_->SetHostState(vcl::dsEdit);
}

void ExprHost::Set(const char16_t* name, const vcl::Variant& value) const {
  vcl::TField* field = F(name);
  if (vcl::VarIsNull(value)) {
    field->Clear();
  } else {
    field->SetValue(value);
  }
}

}  // namespace vl::testing
