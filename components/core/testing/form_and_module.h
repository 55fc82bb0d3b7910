// The components that error messages describe in the packages' tests: Table1 and
// Query1 on Form1, Database1 on DataModule1, as an application lays them out. Made by
// the constructor, freed (with what they own) by the destructor. One thread.
#pragma once

#include "platform/vcl/classes/component.h"
#include "platform/vcl/forms/data_module.h"
#include "platform/vcl/forms/form.h"

namespace vl::testing {

class FormAndModule {
 public:
  FormAndModule();
  ~FormAndModule();
  FormAndModule(const FormAndModule&) = delete;
  FormAndModule& operator=(const FormAndModule&) = delete;

  vcl::TForm* Form1 = nullptr;
  vcl::TComponent* Table1 = nullptr;
  vcl::TComponent* Query1 = nullptr;
  vcl::TDataModule* DataModule1 = nullptr;
  vcl::TComponent* Database1 = nullptr;
};

}  // namespace vl::testing
