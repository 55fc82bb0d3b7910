// The 8-bit forms of API functions whose wide forms the stand-in has: each converts its
// texts between UTF-8 (the ANSI code page here) and UTF-16 and calls the W form, so
// both forms answer alike; sizes and lengths count bytes.
//
// Owned by the system group. Thread-safe as their W forms; they block as those do.
#pragma once

#include "platform/win32/directories.h"
#include "platform/win32/environment.h"

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];  // always empty: the host has no short names
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

// As GetComputerNameW.
VQWIN_API BOOL GetComputerNameA(char* buffer, LPDWORD size);
// As GetVersionExW (platform id 2, the NT family); the size field must be that of
// OSVERSIONINFOA.
VQWIN_API BOOL GetVersionExA(LPOSVERSIONINFOA info);
// As GetTempPathW: the length without terminator when it fits, else the size needed.
VQWIN_API DWORD GetTempPathA(DWORD length, char* buffer);
// As GetTempFileNameW; `temp_file_name` holds MAX_PATH bytes.
VQWIN_API UINT GetTempFileNameA(const char* path, const char* prefix, UINT unique, char* temp_file_name);
// As GetFullPathNameW; *file_part points at the last component in `buffer`.
VQWIN_API DWORD GetFullPathNameA(const char* file_name, DWORD length, char* buffer, char** file_part);
// As FindFirstFileW and FindNextFileW, the names in UTF-8. An entry whose name has no
// UTF-8 form that fits cFileName is skipped, never cut (a cut name leads elsewhere).
VQWIN_API HANDLE FindFirstFileA(const char* file_name, LPWIN32_FIND_DATAA find_data);
VQWIN_API BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA find_data);
