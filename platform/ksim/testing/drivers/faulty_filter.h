// The faulty filter: a disk upper filter that, on command, spoils one sector of the
// next read that covers it, for tests of the stamped-sector oracle.
//
// Commands are device controls kFaultyFilterPlant sent to the top of the disk's stack
// (PlantBadSector), input {u32 kind, u32 0, i64 disk offset of the sector}; the filter
// takes them itself and passes every other request on. A *stale* sector is answered
// with the content the sector had before the last write through the filter, a *torn*
// one with a byte of it flipped, a *foreign* one with the read's neighbouring sector.
// Each command spoils one read. At most 16 commands wait at a time.
#pragma once

#include "platform/ksim/kernel.h"

enum class BadSector : ULONG { kStale = 1, kTorn = 2, kForeign = 3 };

constexpr ULONG kFaultyFilterPlant = 0x0022E000;  // FILE_DEVICE_UNKNOWN, function 0x800, buffered

NTSTATUS FaultyFilterDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
// Sends the command to `disk_top`, the top of a disk's stack: its status.
NTSTATUS PlantBadSector(PDEVICE_OBJECT disk_top, BadSector kind, LONGLONG offset);
