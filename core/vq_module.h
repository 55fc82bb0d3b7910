// Module bookkeeping: a component library reports when its static objects are made
// (1, after its start-up) and before they are destroyed (0); while it is initialised it
// opens libraries and creates components on its own behalf. A module is named by any
// address inside it. Thread-safe.
#pragma once

#include "core/vq_core.h"

// `address` is any address inside the calling module. E_INVALIDARG for an address
// outside every loaded module or a flag other than 0 or 1.
VQCORE_API VQRESULT VQModuleSetInitialized(const void* address, int32_t initialized);

// VQLibOpen for the module of `address`, which keeps the open: E_UNEXPECTED when that
// module is not initialised (or is no module), else VQLibOpen's answers.
VQCORE_API VQRESULT VQModuleLibOpen(const void* address, const char16_t* name, VQHANDLE* library);

// Closes one open that the module made with VQModuleLibOpen: E_HANDLE for a library it
// has not open, E_UNEXPECTED for a module that is not initialised.
VQCORE_API VQRESULT VQModuleLibClose(const void* address, VQHANDLE library);

// VQComCreateObject for the module of `address`: E_UNEXPECTED (and a null `*object`)
// when that module is not initialised.
VQCORE_API VQRESULT VQModuleComCreateObject(const void* address, const CLSID* clsid, void* outer, const IID* iid,
                                            void** object);
