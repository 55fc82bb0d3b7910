// File mappings backed by the paging file: CreateFileMappingW/A(INVALID_HANDLE_VALUE, ...),
// OpenFileMappingW/A, MapViewOfFile and UnmapViewOfFile.
//
// Owned by the sync group. A named mapping is the cross-process kind, shared by every
// process of the user and stand-in root that opens the name (shared_namespace.h): its
// bytes live in a shared-memory segment of their own, mode 0600, zero-filled at creation.
// An unnamed mapping stays in the process (an anonymous memory file). A view keeps its
// mapping alive after its handle closes, as on Windows: the object (and its segment) goes
// after the last handle and view of every process, a killed process's included.
// Security attributes are ignored (the objects are the user's own, see events.h).
//
// Only what the system needs is served: mappings of the paging file (a file handle
// answers ERROR_NOT_SUPPORTED), below 4 GiB (a high size word: ERROR_NOT_SUPPORTED),
// PAGE_READWRITE, and views from offset 0 (another: ERROR_NOT_SUPPORTED).
// Thread-safe; no call blocks beyond short locks.
#pragma once

#include "platform/win32/win_types.h"

constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// A new mapping of `size_low` bytes, or the existing one of that name with its own size
// (last error ERROR_ALREADY_EXISTS; else 0). NULL with ERROR_INVALID_PARAMETER (size 0,
// another protection), ERROR_NOT_SUPPORTED (see above), ERROR_INVALID_HANDLE (a name of
// another kind), ERROR_FILENAME_EXCED_RANGE or ERROR_NOT_ENOUGH_MEMORY.
VQWIN_API HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD size_high,
                                    DWORD size_low, LPCWSTR name);
VQWIN_API HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD size_high,
                                    DWORD size_low, const char* name);
// A new handle to the named mapping; NULL with ERROR_INVALID_PARAMETER (null name),
// ERROR_FILE_NOT_FOUND or ERROR_INVALID_HANDLE. Access rights are not checked here;
// MapViewOfFile takes them.
VQWIN_API HANDLE OpenFileMappingW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
VQWIN_API HANDLE OpenFileMappingA(DWORD desired_access, BOOL inherit_handle, const char* name);
// A page-aligned view of the first `bytes` bytes (0: the whole mapping), writable with
// FILE_MAP_ALL_ACCESS or FILE_MAP_WRITE, read-only with FILE_MAP_READ. NULL with
// ERROR_ACCESS_DENIED (more bytes than the mapping holds), ERROR_NOT_SUPPORTED (an
// offset), ERROR_INVALID_PARAMETER (no access asked) or ERROR_INVALID_HANDLE.
VQWIN_API LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                               SIZE_T bytes);
// Unmaps a view that MapViewOfFile answered; FALSE with ERROR_INVALID_ADDRESS for any
// other address.
VQWIN_API BOOL UnmapViewOfFile(LPCVOID base);
