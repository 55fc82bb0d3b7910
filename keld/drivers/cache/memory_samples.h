// Memory samples: the installed memory, read once at start, and the available and
// committed memory, read again by every resize decision and published in the
// statistics block as bytes.
#pragma once

#include "platform/ksim/kernel.h"

// Forgets every sample (a new load of an in-process image).
void KcResetMemorySamples();
// Reads the installed physical pages (start step 4).
void KcSampleInstalledMemory();
ULONG_PTR KcInstalledPages();
ULONG KcInstalledMegabytes();
// Reads the available and committed pages; on success publishes them.
void KcSampleMemory();
ULONG KcAvailableMegabytes();
