// KeldFsf's end of the connection: the connect and paging-files requests from the cache,
// its filter entry, and the guarded calls into the cache.
#pragma once

#include "platform/ksim/kernel.h"

NTSTATUS KfsConnect(PDEVICE_OBJECT device, PIRP irp);
void KfsFilterEntry(BOOLEAN disconnect, BOOLEAN release);
