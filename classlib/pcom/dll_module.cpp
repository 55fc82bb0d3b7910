/*
 * Registers a class as the base module does, then writes the server path beneath its CLSID key.
 * Unregistration needs no counterpart here, because the base deletes that key with everything
 * below it.
 */
#include "classlib/pcom/dll_module.h"

#include "classlib/com_barrier.h"
#include "classlib/pcom/class_keys.h"
#include "classlib/string.h"

namespace vq::pcom {

DllModule::DllModule(ClassData* classTable) : Module(classTable) {}

DllModule::~DllModule() = default;

HRESULT DllModule::RegisterClass(const ClassData* row, const char16_t* modulePath) {
  HRESULT result = Module::RegisterClass(row, modulePath);
  if (result < 0) return result;
  return comBarrier([&] {
    detail::classKey(*row->clsid).getSubKey(String(u"InprocServer32")).setString(String(), String(modulePath));
  });
}

}  // namespace vq::pcom
