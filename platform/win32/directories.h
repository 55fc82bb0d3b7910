// Directory functions of the Windows-API stand-in: create and remove directories,
// search them (FindFirstFileW & co), the current directory, full path names and the
// temporary folder and file names.
//
// Paths are Windows paths, mapped by path_map.h; what comes back is in Windows form.
// A find handle owns a snapshot of the matching names taken when the search starts
// (sorted without regard to ASCII case, "." and ".." first); each entry's attributes,
// times and size are read when it is reported, and entries gone by then are skipped.
//
// Buffer rules (GetFullPathNameW, GetCurrentDirectoryW, GetTempPathW): when the text
// fits, it is copied with its terminator and the length without the terminator is
// returned; otherwise nothing is copied and the size needed, terminator included, is
// returned. 0 means failure, with the last error set.
//
// Thread-safe; a find handle may be used from several threads (its own lock). Calls
// block on the disk only.
#pragma once

#include "platform/win32/win_types.h"

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];  // always empty: the host has no short names
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// New directories get mode 0700. ERROR_ALREADY_EXISTS when the name exists,
// ERROR_PATH_NOT_FOUND when the parent is missing. Security attributes are ignored.
VQWIN_API BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// ERROR_DIR_NOT_EMPTY, ERROR_FILE_NOT_FOUND for a missing directory (ERROR_PATH_NOT_FOUND
// for a missing parent), ERROR_DIRECTORY for a file.
VQWIN_API BOOL RemoveDirectoryW(LPCWSTR lpPathName);

// Searches the folder named by the pattern's folder part for names matching its last
// component: "*" any run of characters, "?" exactly one, other characters without
// regard to ASCII case; a trailing ".*" also matches names without a dot ("*.*" is
// everything). "." and ".." are listed except in a drive's root. No match:
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND; a missing folder ERROR_PATH_NOT_FOUND.
VQWIN_API HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);

// The next entry; FALSE with ERROR_NO_MORE_FILES after the last.
VQWIN_API BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
VQWIN_API BOOL FindClose(HANDLE hFindFile);

// The absolute Windows form of a path (nothing needs to exist). *lpFilePart, when
// asked for and the text fits, points at the last component in the buffer, or is
// null when the path ends in a separator.
VQWIN_API DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);

VQWIN_API DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);

// ERROR_PATH_NOT_FOUND for a missing folder, ERROR_DIRECTORY for a file.
VQWIN_API BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);

// TMP, else TEMP (each taken as a Windows path and made absolute), else the stand-in
// machine's "C:\Windows\Temp\", created (0700) when missing. Always ends in "\".
VQWIN_API DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

// Forms "<folder>\<up to 3 prefix characters><hex number>.tmp" into lpTempFileName,
// which holds MAX_PATH characters (a longer name answers ERROR_BUFFER_OVERFLOW). With
// uUnique 0 it picks a number whose file does not exist yet, creates that file empty
// (0600) and returns the number; a missing folder answers ERROR_PATH_NOT_FOUND. With
// another uUnique it only forms the name (from its low 16 bits) and returns uUnique.
VQWIN_API UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);
