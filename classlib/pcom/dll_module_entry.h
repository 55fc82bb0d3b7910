// The module entry of a library that carries the class library: its attach and
// detach. In one source file of the library, after the library's last static object:
//
//   VQ_DLL_MODULE_ENTRY()
//
// Attach, while the library loads: before any static object of the library (a
// constructor of the first priority a program may use, so also before those of a
// class library linked in statically) the library's own module handle is stored in
// `vq_dll_instance` and the class library is started (VQCLLibInit); then the static
// objects are made in their order; then the core runtime is told the module is
// initialised (VQModuleSetInitialized 1). Detach, while it unloads, the other way
// round: the flag is cleared (0), the static objects are destroyed, and only after
// all of them the class library is stopped (VQCLLibUninit). A start that fails leaves
// the class library's count raised, and the stop at detach undoes what it made; the
// library's calls then answer the failures of what they use. A statically linked
// class library must therefore not depend on its own dynamic initialisation for what
// its start makes: everything VQCLLibInit writes is constant-initialised.
// Attach and detach run under the platform's loader lock.
#pragma once

#include <dlfcn.h>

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

// The anchor has internal linkage, so its address always lies in the library that
// expands the macro (an exported name could bind to another library's definition).
#define VQ_DLL_MODULE_ENTRY()                                                            \
  namespace {                                                                            \
  const char vq_dll_module_anchor = 0;                                                   \
  HMODULE vq_dll_instance = nullptr; /* the library's own handle, stored at attach */    \
  __attribute__((constructor(101))) void vq_dll_attach() {                               \
    vq_dll_instance = ::vq::pcom::moduleHandleOf(&vq_dll_module_anchor);                 \
    VQCLLibInit();                                                                       \
  }                                                                                      \
  __attribute__((destructor(101))) void vq_dll_detach() { VQCLLibUninit(); }             \
  ::vq::pcom::ModuleInitializedFlag vq_dll_initialized(&vq_dll_module_anchor);           \
  }
