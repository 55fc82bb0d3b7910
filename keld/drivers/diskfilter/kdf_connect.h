// KeldDf's end of the connection: the connect request from the cache and the filter
// entry through which the cache holds, releases or cuts off the disk traffic.
#pragma once

#include "platform/ksim/kernel.h"

NTSTATUS KdfConnect(PDEVICE_OBJECT device, PIRP irp);
void KdfFilterEntry(BOOLEAN disconnect, BOOLEAN release);
// Waits while the cache holds the traffic (never at DISPATCH_LEVEL).
void KdfWaitWhileHeld();
