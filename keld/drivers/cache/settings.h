// The cache driver's settings: read once at start from the KELD key, each checked
// against its range (a bad value is replaced and reported), and the cache geometry
// derived from the installed memory, all into the settings block.
//
// A value that is absent, not a REG_DWORD or not 4 bytes long reads as its default.
// DWORDs are compared as signed numbers, as the events print them.
#pragma once

#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/kernel.h"

// "\Registry\Machine\Software\Velqor Software\KELD"
extern const WCHAR KcKeldKeyPath[];

// STATUS_SUCCESS; KELD_STATUS_INSUFFICIENT_RAM when the memory cannot be measured,
// STATUS_INSUFFICIENT_RESOURCES when it is too small (each after its event).
NTSTATUS KcReadSettings(PCWSTR key_path, KeldCacheSettings* settings);
// TRUE when the value was read; else *destination is `default_value`.
BOOLEAN KcReadRegistryDword(PCWSTR key_path, PCWSTR value_name, LONG* destination, LONG default_value);
BOOLEAN KcWriteRegistryDword(PCWSTR key_path, PCWSTR value_name, ULONG value);
// Applies the policy rule to one of the six policies: an invalid one becomes 4.
void KcCheckPolicySetting(const char* value_name, ULONG* setting);
