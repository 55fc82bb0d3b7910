// KeldDf's plug and play and power: adding a filter device per disk, the start with its
// partition query and registration, the withdrawal on stop and removal, the paging
// path, and power pass-through.
#pragma once

#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/kernel.h"

NTSTATUS KdfAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical_device);
NTSTATUS KdfDispatchPnp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS KdfDispatchPower(PDEVICE_OBJECT device, PIRP irp);
// Sets the disk's offset, length, characteristics and readiness.
void KdfQueryPartition(KeldDiskExtension* disk);
