// Module bookkeeping: a component library reports when its static objects are made
// (1, after its start-up) and before they are destroyed (0).
#pragma once

#include "core/vq_core.h"

// `address` is any address inside the calling module. E_INVALIDARG for an address
// outside every loaded module or a flag other than 0 or 1.
VQCORE_API VQRESULT VQModuleSetInitialized(const void* address, int32_t initialized);
