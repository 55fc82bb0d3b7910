// The core's file and directory entry points: open, close and delete files, test and
// create directories. Paths are Windows paths (drive letters, "\" or "/"), mapped to
// the host at the stand-in's file boundary; file paths may be up to 4096 units.
//
// A file handle is the stand-in's own file HANDLE: the caller reads, writes and
// flushes it with ReadFile, WriteFile and FlushFileBuffers and gives it back with
// VQFileClose. Files are opened shared (read, write and delete), so several processes
// may append to one log. A directory handle only proves that the directory existed;
// VQDirClose gives it back.
//
// Every call answers a result code: 0, 0x80070002 (VQ_E_NOT_FOUND) for a missing file
// or folder, E_ACCESSDENIED, 0x800700B7 for a name that exists, E_INVALIDARG for a
// null argument, E_HANDLE for the handles VQ_NO_HANDLE and null, E_FAIL otherwise.
// Thread-safe; calls block on the disk only.
#pragma once

#include "core/vq_core.h"

// Access bits of VQFileOpen; bits not listed are ignored.
constexpr uint32_t VQ_FILE_READ = 0x80000000;
constexpr uint32_t VQ_FILE_WRITE = 0x40000000;
constexpr uint32_t VQ_FILE_CREATE = 0x100;    // a missing file is created
constexpr uint32_t VQ_FILE_TRUNCATE = 0x200;  // an existing file is emptied
constexpr uint32_t VQ_FILE_APPEND = 0x8;      // with write: every write goes to the end

// Opens the file; *file is VQ_NO_HANDLE on failure. A new file gets mode 0600 whatever
// `permission` says (0700 and 0 are what callers pass; text files get no execute bit).
VQCORE_API VQRESULT VQFileOpen(const char16_t* path, uint32_t access, uint32_t permission, VQHANDLE* file);
VQCORE_API VQRESULT VQFileClose(VQHANDLE file);
// E_ACCESSDENIED for a read-only file or a directory.
VQCORE_API VQRESULT VQFileDelete(const char16_t* path);

// 0 and a handle when the directory exists (an empty one too); 0x80070002 for a
// missing directory or a file of that name.
VQCORE_API VQRESULT VQDirOpen(const char16_t* path, VQHANDLE* directory);
// E_HANDLE also for a handle that VQDirOpen did not give.
VQCORE_API VQRESULT VQDirClose(VQHANDLE directory);
// Creates one directory (mode 0700); `reserved` is 0. 0x80070002 when the parent is
// missing, 0x800700B7 when the name exists.
VQCORE_API VQRESULT VQDirCreate(const char16_t* path, uint32_t reserved);
