// vq::pcom::ModuleInitializedFlag: the core runtime's "initialised" flag of the
// library that holds a given address, set (VQModuleSetInitialized 1) when the object
// is made and cleared (0) when it goes.
//
// A component library has one as its last static object (VQ_DLL_MODULE_EXPORTS
// defines it after the module), so the flag is set once the library's static objects
// are made and cleared before the first of them is destroyed. Owns nothing. The core
// takes its module-set lock for a moment in each call; otherwise nothing blocks.
#pragma once

#include "core/vq_module.h"

namespace vq::pcom {

class ModuleInitializedFlag {
 public:
  // `inside`: any address inside the library, which outlives this object. The core
  // refuses only an address outside every loaded library, which an address of the
  // library itself never is, so the answers are not looked at.
  explicit ModuleInitializedFlag(const void* inside) : m_inside(inside) { VQModuleSetInitialized(m_inside, 1); }
  ~ModuleInitializedFlag() { VQModuleSetInitialized(m_inside, 0); }
  ModuleInitializedFlag(const ModuleInitializedFlag&) = delete;
  ModuleInitializedFlag& operator=(const ModuleInitializedFlag&) = delete;

 private:
  const void* m_inside;
};

}  // namespace vq::pcom
