// Plug and Play and power as drivers meet them.
//
// The machine is the Plug and Play manager: for each disk's physical device object it
// calls the AddDevice routine of every driver named in "UpperFilters" under
// "\Registry\Machine\System\CurrentControlSet\Control\Class\DiskDrive" (in that order,
// each loaded), then sends IRP_MN_START_DEVICE to the top of the stack. Tests send the
// other requests (stop, surprise removal, removal, usage notifications) through the
// machine. Power requests go down the stack as any other IRP (PoCallDriver, in irp.h);
// at shut-down each disk's stack gets a system power request after IRP_MJ_SHUTDOWN.
#pragma once

#include "platform/ksim/irp.h"
