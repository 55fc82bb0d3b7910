/*
 * Builds two separate ownership trees, one under the form and one under the data module; neither
 * root has an owner, so the destructor must free both, and the children need no call.
 */
#include "components/core/testing/form_and_module.h"

namespace vl::testing {
namespace {

template <class T>
T* Named(vcl::TComponent* owner, const char16_t* name) {
  T* component = vcl::New<T>(owner);
  component->SetName(name);
  return component;
}

}  // namespace

FormAndModule::FormAndModule() {
  Form1 = Named<vcl::TForm>(nullptr, u"Form1");
  Table1 = Named<vcl::TComponent>(Form1, u"Table1");
  Query1 = Named<vcl::TComponent>(Form1, u"Query1");
  DataModule1 = Named<vcl::TDataModule>(nullptr, u"DataModule1");
  Database1 = Named<vcl::TComponent>(DataModule1, u"Database1");
}

FormAndModule::~FormAndModule() {
  vcl::Free(DataModule1);
  vcl::Free(Form1);
}

}  // namespace vl::testing
