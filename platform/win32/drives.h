// Drive letters: their kind and their device, as the record-access library's path
// resolver asks for them.
//
// Owned by the files group. C: (KORDB_ROOT/drive_c) and Z: (the host root) are fixed
// drives; another letter is mapped by KORDB_DRIVE_<X> and is fixed too, unless it is
// listed in KORDB_REMOTE_DRIVES (letters, e.g. "MN"), which makes it a network drive.
// A mapped letter whose folder lies inside drive C's folder is a drive substituted onto
// that folder. Thread-safe (the settings are read at each call); never block.
#pragma once

#include "platform/win32/win_types.h"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;

// The kind of the drive that `root` ("X:" or "X:\", any case; null: the current
// directory's) names: DRIVE_FIXED, DRIVE_REMOTE, or DRIVE_NO_ROOT_DIR for an unmapped
// letter and anything else.
VQWIN_API UINT GetDriveTypeW(LPCWSTR root);
VQWIN_API UINT GetDriveTypeA(const char* root);

// The device of `device` ("X:"), as a list of terminated texts ended by one more
// terminator, in `target` of `max` units: "\??\C:\dir" for a substituted drive, else
// "\Device\HarddiskVolume<n>" (n = 1 for A:). A null `device` lists every mapped
// letter ("C:", ...). Answers the units stored; 0 with ERROR_FILE_NOT_FOUND for an
// unmapped letter or another name, ERROR_INSUFFICIENT_BUFFER when `max` is too small.
VQWIN_API DWORD QueryDosDeviceW(LPCWSTR device, LPWSTR target, DWORD max);
// As QueryDosDeviceW in UTF-8; `max` counts bytes.
VQWIN_API DWORD QueryDosDeviceA(const char* device, char* target, DWORD max);
