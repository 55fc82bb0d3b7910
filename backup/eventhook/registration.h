// The handler's registration exports: the engine loads every module listed under its
// "Hook Modules" key, and an installer (vqregsvr) puts the handler there or takes it
// out through these calls.
//
// Entries, machine hive (root code 4), K = "SOFTWARE\Velqor Software\Vaultcore Server
// Engine\Version <major>\Settings\Hook Modules" with the engine's major version
// (CSWRegistry::getVersionLevel; 11 when none is recorded):
//   K                       "SW Event Handler" = the module's path, lower-cased
//   K\"SW Event Handler"    default value "SW Event Handler",
//                           "Description" = "Stashwell Event Handler"
// The engine resolves the lower-cased path without regard to case.
//
// Every export catches everything: a class-library exception answers its result code,
// an allocation failure E_OUTOFMEMORY, anything else E_FAIL. A partly written
// registration is not rolled back. Thread-safe as the registry is; calls block while
// another process writes the registry.
#pragma once

#include <string>

#include "classlib/pcom/vq_dll_export.h"
#include "platform/win32/win_types.h"

// The module's own path cannot be found.
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

// Writes the entries for `path`; E_POINTER for a null path.
VQ_DLL_EXPORT HRESULT VQDllRegisterServer(const char16_t* path);
// VQDllRegisterServer with the module's own path; SELFREG_E_CLASS without one.
VQ_DLL_EXPORT HRESULT DllRegisterServer();
// Deletes the sub-key and then the value of K that its default value names. Without
// the sub-key or its default value, the read's code (0x80070002), nothing deleted.
VQ_DLL_EXPORT HRESULT DllUnregisterServer();
// `install` non-zero registers the module's own path, zero unregisters; a failure
// answers its negative code, anything else 0. `commandLine` is not read.
VQ_DLL_EXPORT HRESULT DllInstall(BOOL install, const char16_t* commandLine);

// The path of the loaded "w64sweh.dll" (libw64sweh.so) in Windows form, as the
// platform's module calls tell it; SELFREG_E_CLASS when the module is not loaded or
// its name cannot be read whole.
HRESULT findOwnModulePath(std::u16string& path);
