// Export marker of the class library.
//
// VQCL_API gives a class or function default visibility, so the shared library
// libw64vqcl3.so exports it; everything unmarked stays inside the module. A module
// that links the static archive hides even the marked names again with
// -Wl,--exclude-libs,ALL, so several modules each carrying a copy never interpose.
// No state; nothing here blocks.
#pragma once

#define VQCL_API __attribute__((visibility("default")))

// The class library's exported C entry points (VQCLLibInit, VQCLLibUninit, ...).
#define VQCL_C_API extern "C" VQCL_API
