// The cache driver's event messages: %1 is the driver's name, %2 onwards the event's
// insertion strings; lines end in CR LF.
#pragma once

#include "platform/ksim/error_log.h"

// The table the event log renders the driver's entries through.
extern const struct KsimMessageTable KcMessageTable;
