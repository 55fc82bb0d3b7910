// KeldFsf's fast-I/O table: every entry passes the call to the driver below.
#pragma once

#include "platform/ksim/kernel.h"

// Null when the table cannot be allocated (tag "kdIF").
PFAST_IO_DISPATCH KfsCreateFastIo();
void KfsFreeFastIo(PFAST_IO_DISPATCH table);
