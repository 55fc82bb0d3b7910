// Dynamic libraries ("modules") of the stand-in: loading by Windows name or path,
// export look-up, module handles and module file names.
//
// Owned by the process group. Only these calls map library names; the system passes
// the names it was given. A name or path that exists is loaded as given, whatever its
// suffix; a missing "x.dll" (or bare "x") is retried as "libx.so" in the same folder.
// A name without a folder is looked for beside the calling module, then beside the
// main program, then by the system search. "kernel32.dll" and "advapi32.dll" name this
// stand-in library itself.
//
// An HMODULE is the module's load address, as on Windows, and is checked against the
// loaded modules before any use, so a stale or invented handle is answered with an
// error, never followed. FreeLibrary keeps Windows' load count; when it reaches zero
// the module is closed (dlclose). The host must not free a module whose code may still
// run (a thread it started, a callback it registered), exactly as on Windows; modules
// found by GetModuleHandleW alone are never closed. Thread-safe; loading runs the
// module's constructors and so may block on them.
#pragma once

#include <string>

#include "platform/win32/win_types.h"

// LoadLibraryExW flags. The search flags choose the folders for a name without one;
// the data-file and image flags are accepted and the module is loaded as usual.
constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;
constexpr DWORD LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x00000100;
constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x00000200;
constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x00000400;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000;

// Loads the module (or counts one more load of a loaded one). Null with
// ERROR_MOD_NOT_FOUND when no file is found or a library it needs is missing,
// ERROR_BAD_EXE_FORMAT when the file found is no library, ERROR_INVALID_PARAMETER for
// a null name.
VQWIN_API HMODULE LoadLibraryW(LPCWSTR name);
VQWIN_API HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);

// The address of the module's own export `name` (exports of the libraries it uses do
// not count, as on Windows). A null module is the main program. Null with
// ERROR_PROC_NOT_FOUND for a missing export or an ordinal (there are none),
// ERROR_MOD_NOT_FOUND for a handle that names no loaded module.
VQWIN_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Drops one load; FALSE with ERROR_MOD_NOT_FOUND for a handle that names no module.
VQWIN_API BOOL FreeLibrary(HMODULE module);

// The handle of a module already loaded, by file name ("w64foo.dll" finds
// libw64foo.so) or path, without loading anything or counting a load; null names the
// main program. Null with ERROR_MOD_NOT_FOUND when no such module is loaded.
VQWIN_API HMODULE GetModuleHandleW(LPCWSTR name);

// The module's path in Windows form; a null module is the main program. Returns the
// length without terminator. A buffer too small gets the path cut short and
// terminated, the answer is `size` and the last error ERROR_INSUFFICIENT_BUFFER.
// 0 with ERROR_MOD_NOT_FOUND for a handle that names no module.
VQWIN_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

namespace vqwin {

// The main program's host path, read once; "" when the host does not tell it.
const std::string& main_program_path();

// Why this thread's last LoadLibraryW / LoadLibraryExW failed: the dynamic loader's own
// text (dlerror) when it refused a file, else why no file was taken; "" after a load
// that worked or a call refused for its arguments. Windows has no such call.
const std::string& load_failure_reason();

}  // namespace vqwin
