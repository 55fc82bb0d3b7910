// Test helpers: the outside component libraries (beside the test program) registered
// in the current stand-in root through their VQDllRegisterServer, as vqregsvr would.
// Nothing registers them otherwise. Single-threaded.
#pragma once

#include "platform/win32/win_types.h"

namespace velqor::components::testing {

// "Velqor.DBUtility" (libdbutility.so).
HRESULT registerDbUtility();
// "Velqor.DatabaseCSIProxyCreator" and "Velqor.DatabaseCSIManager" (libdbsecurity.so).
HRESULT registerDbSecurity();
// "Velqor.Exploder.1" (libvqexploder.so).
HRESULT registerExploder();
// "Velqor.VQCSP" (libvqcsp.so).
HRESULT registerVqcsp();

}  // namespace velqor::components::testing
