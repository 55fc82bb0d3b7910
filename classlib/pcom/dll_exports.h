// The five exports of an in-process component library, forwarding to its one static
// vq::pcom::DllModule, and the library's attach and detach. In one source file of the
// library, after the module object (the last of the library's static objects):
//
//   vq::pcom::DllModule g_module(g_classTable);
//   VQ_DLL_MODULE_EXPORTS(g_module)
//
// defines, extern "C" with default visibility, each body inside the component
// barrier (no exception leaves the library):
//   DllCanUnloadNow()                       S_OK when the library may be unloaded, else S_FALSE
//   DllGetClassObject(clsid, iid, object)   the class factory; E_POINTER for a null `object`,
//                                           E_INVALIDARG for a null identifier
//   DllRegisterServer()                     registers every class with the library's own path
//                                           (E_FAIL when the library cannot tell it)
//   VQDllRegisterServer(path)               the same with `path` (E_POINTER for null)
//   DllUnregisterServer()                   deletes every class's keys
//
// Attach, while the library loads: before any static object of the library (a
// constructor of the first priority a program may use, so also before those of a
// class library linked in statically) the library's own module handle is stored and
// the class library is started (VQCLLibInit); then the static objects are made in
// their order, the module last; then the core runtime is told the module is
// initialised (VQModuleSetInitialized 1). Detach, while it unloads, the other way
// round: the flag is cleared (0), the static objects are destroyed, and only after
// all of them the class library is stopped (VQCLLibUninit). A start that fails leaves
// the class library's count raised, and the stop at detach undoes what it made; the
// exports then answer the failures of what they use. A statically linked class
// library must therefore not depend on its own dynamic initialisation for what its
// start makes: everything VQCLLibInit writes is constant-initialised.
// Thread-safety and blocking are the module's; attach and detach run under the
// platform's loader lock.
#pragma once

#include <dlfcn.h>

#include "classlib/com_barrier.h"
#include "classlib/pcom/dll_module.h"
#include "classlib/pcom/module_initialized_flag.h"
#include "classlib/vqcl_init.h"
#include "platform/win32/win_types.h"

namespace vq::pcom {

// The handle of the loaded library that holds `address`: its load address, which is
// what the platform's module handles are; null when no library holds it.
inline HMODULE moduleHandleOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) ? reinterpret_cast<HMODULE>(info.dli_fbase) : nullptr;
}

}  // namespace vq::pcom

#define VQ_DLL_EXPORT extern "C" __attribute__((visibility("default")))

// The anchor has internal linkage, so its address always lies in the library that
// expands the macro (an exported name could bind to another library's definition).
#define VQ_DLL_MODULE_EXPORTS(module)                                                    \
  namespace {                                                                            \
  const char vq_dll_module_anchor = 0;                                                   \
  HMODULE vq_dll_instance = nullptr; /* the library's own handle, stored at attach */    \
  __attribute__((constructor(101))) void vq_dll_attach() {                               \
    vq_dll_instance = ::vq::pcom::moduleHandleOf(&vq_dll_module_anchor);                 \
    VQCLLibInit();                                                                       \
  }                                                                                      \
  __attribute__((destructor(101))) void vq_dll_detach() { VQCLLibUninit(); }             \
  ::vq::pcom::ModuleInitializedFlag vq_dll_initialized(&vq_dll_module_anchor);           \
  }                                                                                      \
  VQ_DLL_EXPORT HRESULT DllCanUnloadNow() {                                              \
    return ::vq::comBarrier([&] { return (module).CanUnloadNow(); });                    \
  }                                                                                      \
  VQ_DLL_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object) { \
    if (!object) return E_POINTER;                                                       \
    *object = nullptr;                                                                   \
    if (!clsid || !iid) return E_INVALIDARG;                                             \
    return ::vq::comBarrier([&] { return (module).GetClassObject(*clsid, *iid, object); }); \
  }                                                                                      \
  VQ_DLL_EXPORT HRESULT DllRegisterServer() {                                            \
    /* Without its own handle the platform would name the main program instead. */       \
    if (!vq_dll_instance) return E_FAIL;                                                 \
    return ::vq::comBarrier([&] { return (module).RegisterServer(vq_dll_instance); });   \
  }                                                                                      \
  VQ_DLL_EXPORT HRESULT VQDllRegisterServer(const char16_t* path) {                      \
    return ::vq::comBarrier([&] { return (module).RegisterServer(path); });              \
  }                                                                                      \
  VQ_DLL_EXPORT HRESULT DllUnregisterServer() {                                          \
    return ::vq::comBarrier([&] { return (module).UnregisterServer(); });                \
  }
