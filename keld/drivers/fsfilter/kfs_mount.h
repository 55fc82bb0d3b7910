// KeldFsf's attachment: above each disk file system's control device as it registers,
// above each volume it mounts, and the parking of a recogniser's filter device for the
// next mount.
#pragma once

#include "platform/ksim/kernel.h"

void KfsFsNotification(PDEVICE_OBJECT device, BOOLEAN active);
NTSTATUS KfsDispatchFsControl(PDEVICE_OBJECT device, PIRP irp);
// Detaches and deletes every filter device (the unload).
void KfsDetachAll();
