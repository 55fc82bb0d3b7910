// vq::pcom::DllModule: the module of an in-process component library, whose
// registration also names the library as each class's in-process server
// (CLSID\{clsid}\InprocServer32 = the module path).
//
// A library holds exactly one, as a static object over its class table, and its
// exports forward to it (classlib/pcom/dll_exports.h). Thread-safety and blocking as
// vq::pcom::Module.
#pragma once

#include "classlib/pcom/class_data.h"
#include "classlib/pcom/module.h"
#include "classlib/vqcl_api.h"

namespace vq::pcom {

class VQCL_API DllModule : public Module {
 public:
  explicit DllModule(ClassData* classTable);
  ~DllModule() override;

  // The module's keys of the class, then the in-process server key.
  HRESULT RegisterClass(const ClassData* row, const char16_t* modulePath) override;
};

}  // namespace vq::pcom
