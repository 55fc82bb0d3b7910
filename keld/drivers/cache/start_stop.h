// The cache's start and stop sequences and the system gates.
#pragma once

#include "platform/ksim/kernel.h"

// Builds every subsystem in order: STATUS_SUCCESS, or the status of the step that
// failed (what was built stays for KcStopCache to undo).
NTSTATUS KcStartCache();
// Tears down in the reverse direction, skipping what was never built; without
// `full_teardown` the tracked-file database stays.
void KcStopCache(BOOLEAN full_teardown);
// White-box tests only (the .sys never sets it): called with each stop step's number,
// 1 to 12, before the step.
extern void (*KcStopObserver)(ULONG step);
// Each stores what it read in the settings block and answers TRUE when the system may
// run the cache; a refusal is logged.
BOOLEAN KcCheckOsVersion();
BOOLEAN KcCheckCpuFeatures();
