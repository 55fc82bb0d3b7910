// The two checks that ON and the handling of opened files share.
//
// Thread-safe; checkArchivalLogging reads the settings and may log.
#pragma once

#include <cstdint>

// True when the engine's archival logging is on, after logging STR_ARCHIVAL_LOGGING at
// the error level; a setting that cannot be read counts as off and is not logged.
bool checkArchivalLogging();

// False for the per-file statuses that are tolerated (0, 12, 85, 88, 94), true for
// every other one.
bool isFileErrorStatus(uint16_t status);
