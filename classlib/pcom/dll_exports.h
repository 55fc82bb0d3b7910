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
// The library's attach and detach are those of VQ_DLL_MODULE_ENTRY
// (classlib/pcom/dll_module_entry.h), which the macro expands first: the module object
// is the last static object made before the library reports itself initialised.
// Thread-safety and blocking are the module's; attach and detach run under the
// platform's loader lock.
#pragma once

#include "classlib/com_barrier.h"
#include "classlib/pcom/dll_module.h"
#include "classlib/pcom/dll_module_entry.h"
#include "classlib/pcom/vq_dll_export.h"

#define VQ_DLL_MODULE_EXPORTS(module)                                                    \
  VQ_DLL_MODULE_ENTRY()                                                                  \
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
