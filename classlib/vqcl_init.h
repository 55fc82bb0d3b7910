// Start-up and shut-down of the class library in one module (each module that
// contains the library has its own state).
//
// Both calls count: only the first VQCLLibInit builds (locale, new-handler, global
// lock, class registry) and only the VQCLLibUninit that brings the count back to 0
// tears down. Call the first start and the last stop while no other thread uses the
// library (module load and unload). Neither lets an exception out.
#pragma once

#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

// S_OK, or the code of the failure (the count stays raised; a matching
// VQCLLibUninit undoes what was made).
VQCL_C_API HRESULT VQCLLibInit();
// S_OK; E_FAIL when the library is not started; the code of a shut-down failure.
VQCL_C_API HRESULT VQCLLibUninit();
