// The five exports of an in-process component library, forwarding to its one static
// vq::pcom::DllModule. In one source file of the library, after the module object:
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
//   VQDllRegisterServer(path)               the same with `path` (E_POINTER for null)
//   DllUnregisterServer()                   deletes every class's keys
// Thread-safety and blocking are the module's.
#pragma once

#include <dlfcn.h>

#include "classlib/com_barrier.h"
#include "classlib/pcom/dll_module.h"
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
    return ::vq::comBarrier(                                                             \
        [&] { return (module).RegisterServer(::vq::pcom::moduleHandleOf(&vq_dll_module_anchor)); }); \
  }                                                                                      \
  VQ_DLL_EXPORT HRESULT VQDllRegisterServer(const char16_t* path) {                      \
    return ::vq::comBarrier([&] { return (module).RegisterServer(path); });              \
  }                                                                                      \
  VQ_DLL_EXPORT HRESULT DllUnregisterServer() {                                          \
    return ::vq::comBarrier([&] { return (module).UnregisterServer(); });                \
  }
