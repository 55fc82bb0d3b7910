// The core runtime's dynamic libraries: open by path or name, look up an entry, close.
//
// Names and paths go to the platform's loader unchanged (it alone maps Windows names
// to the host's libraries). A library handle stays valid until its VQLibClose; every
// open counts, so each VQLibOpen needs one VQLibClose. The handles VQ_NO_HANDLE and null
// answer E_HANDLE. Thread-safe; opening runs the library's start-up code and may block
// on it.
#pragma once

#include "core/vq_core.h"

// Stores VQ_NO_HANDLE in `*library` first, then the handle of the loaded library.
VQCORE_API VQRESULT VQLibOpen(const char16_t* path, VQHANDLE* library);

// Stores null in `*address` first, then the address of the library's entry `name`
// (converted to 8-bit text, as entry names are).
VQCORE_API VQRESULT VQLibGetSymbol(VQHANDLE library, const char16_t* name, void** address);

// Drops one open of the library; the last one unloads it.
VQCORE_API VQRESULT VQLibClose(VQHANDLE library);
