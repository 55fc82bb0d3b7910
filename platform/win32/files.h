// File functions of the Windows-API stand-in: CreateFileW and the calls on file
// handles, plus the path-level calls on single files (delete, move, attributes).
//
// Paths are Windows paths, mapped to host paths by path_map.h. A file handle owns one
// host file descriptor (close-on-exec) and its own file position; the handle table
// holds the object, and CloseHandle closes the descriptor once no call uses it.
//
// Sharing: a share mode of 0 is an exclusive lock, every other share mode a shared
// one; an open that conflicts answers ERROR_SHARING_VIOLATION. The locks are flock
// locks on the open descriptor, so they also hold between handles of one process and
// between processes (other stand-in users; programs that take no lock are not kept
// out). Finer share modes (read-only sharing against writers) are not told apart.
//
// Read-only: a file without any write bit has the READONLY attribute, and, as on
// Windows, cannot be opened for writing, truncated, replaced or deleted (also for root).
//
// Thread-safe: handles may be used from several threads. Calls block on the disk; none
// waits for another handle (a sharing conflict fails at once).
#pragma once

#include "platform/win32/win_types.h"

// GENERIC_READ, GENERIC_WRITE and GENERIC_ALL are in win_types.h.
constexpr DWORD FILE_READ_DATA = 0x1;
constexpr DWORD FILE_WRITE_DATA = 0x2;
constexpr DWORD FILE_APPEND_DATA = 0x4;  // alone (without write data): every write appends

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;  // writes reach the disk (O_DSYNC)

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

// Asynchronous I/O is not supported: ReadFile and WriteFile refuse a non-null
// OVERLAPPED with ERROR_INVALID_PARAMETER. The record exists for the signatures.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    LPVOID Pointer;
  };
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
using PLONG = LONG*;
using PLARGE_INTEGER = LARGE_INTEGER*;

// Opens or creates a file. New files get mode 0600 (0400 with
// FILE_ATTRIBUTE_READONLY). Success under CREATE_ALWAYS/OPEN_ALWAYS sets the last
// error to ERROR_ALREADY_EXISTS when the file existed and to 0 when it was created,
// as Windows does; the other dispositions leave it alone. Failures: CREATE_NEW on an
// existing file ERROR_FILE_EXISTS, a missing file ERROR_FILE_NOT_FOUND, a missing
// folder or unmapped drive ERROR_PATH_NOT_FOUND, a directory or a read-only file
// opened for writing ERROR_ACCESS_DENIED, a sharing conflict ERROR_SHARING_VIOLATION.
// Security attributes and the template are ignored.
VQWIN_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                             DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Reads up to the count at the file position; at the end of the file it succeeds
// with 0 bytes. ERROR_ACCESS_DENIED for a handle opened without read access.
VQWIN_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                        LPOVERLAPPED lpOverlapped);

// Writes all bytes (short host writes are continued); a full disk answers
// ERROR_DISK_FULL with the count of bytes that did reach the file.
VQWIN_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                         LPOVERLAPPED lpOverlapped);

// fdatasync: the file's data (and the size needed to read it back) is on the disk.
VQWIN_API BOOL FlushFileBuffers(HANDLE hFile);

VQWIN_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
VQWIN_API BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                DWORD dwMoveMethod);
VQWIN_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
VQWIN_API BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);

// DISK for a file or directory, CHAR for a character device, PIPE for a pipe or
// socket; UNKNOWN (with the last error set for a bad handle) otherwise.
constexpr DWORD FILE_TYPE_UNKNOWN = 0x0000;
constexpr DWORD FILE_TYPE_DISK = 0x0001;
constexpr DWORD FILE_TYPE_CHAR = 0x0002;
constexpr DWORD FILE_TYPE_PIPE = 0x0003;
VQWIN_API DWORD GetFileType(HANDLE hFile);

// Cuts or extends the file to the file position.
VQWIN_API BOOL SetEndOfFile(HANDLE hFile);

// Creation time is the birth time where the file system keeps one, else the last
// write time. Each out pointer may be null.
VQWIN_API BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                           LPFILETIME lpLastWriteTime);

// ERROR_ACCESS_DENIED for a directory or a read-only file; a missing file
// ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND. Open handles do not
// stop a delete (the host's rule, not Windows').
VQWIN_API BOOL DeleteFileW(LPCWSTR lpFileName);

// Renames a file or directory. An existing target answers ERROR_ALREADY_EXISTS
// unless MOVEFILE_REPLACE_EXISTING is given; a directory or read-only file is never
// replaced (ERROR_ACCESS_DENIED). A name that differs only in case renames the file
// to that spelling. Across host file systems: ERROR_NOT_SAME_DEVICE (no copying).
// Other flags answer ERROR_INVALID_PARAMETER.
VQWIN_API BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
VQWIN_API BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);

// DIRECTORY for a directory; ARCHIVE for a file, with READONLY when it has no write
// bit. INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
VQWIN_API DWORD GetFileAttributesW(LPCWSTR lpFileName);

// Only READONLY has an effect, on files: it removes every write bit; its absence gives
// a read-only file back the owner's write bit. Other attributes are accepted and
// ignored.
VQWIN_API BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
