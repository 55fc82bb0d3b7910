// Processes of the stand-in: starting programs, opening running ones by id, their exit
// codes, the current process.
//
// Owned by the process group. CreateProcessW starts a host program with an argument
// vector (never through a shell); its process handle is waitable (WaitForSingleObject
// returns once the child ended) and the child is reaped by that handle alone, so other
// children of the program are never taken. Thread-safe. Waits on a process handle
// block; the other calls do not.
#pragma once

#include <sys/types.h>

#include <optional>

#include "platform/win32/win_types.h"

// Creation flags. CREATE_UNICODE_ENVIRONMENT is honoured, DETACHED_PROCESS starts a
// new session and CREATE_NEW_PROCESS_GROUP a new process group (so the parent's
// terminal signals do not reach the child); CREATE_SUSPENDED (win_types.h) answers
// ERROR_NOT_SUPPORTED (nothing here resumes a process); the others are accepted and
// ignored. STILL_ACTIVE is in win_types.h too.
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

// STARTUPINFOW.dwFlags. Standard handles cannot be handed to a child yet:
// STARTF_USESTDHANDLES answers ERROR_NOT_SUPPORTED.
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts `application` (a Windows path; when null, the first token of `command_line`)
// with the arguments of `command_line` split by the Windows quoting rules, never
// through a shell. A missing "x.exe" is retried as "x". A first token without a folder
// is looked for beside the main program, in the current directory, then along PATH;
// an application name is taken relative to the current directory only (Windows' trial
// of ever longer unquoted prefixes of "C:\Program Files\x" is not made). `environment`
// is a block "a=b\0c=d\0\0" (UTF-16 with CREATE_UNICODE_ENVIRONMENT, else UTF-8); null
// inherits ours. `current_directory` null keeps ours. Without `inherit_handles` the
// child gets only stdin, stdout and stderr. Security attributes are ignored.
// FALSE with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (no
// execute bit, a folder), ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY (a bad
// `current_directory`), ERROR_INVALID_PARAMETER or ERROR_NOT_SUPPORTED.
VQWIN_API BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                              LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                              LPVOID environment, LPCWSTR current_directory, STARTUPINFOW* startup_info,
                              PROCESS_INFORMATION* process_information);

// STILL_ACTIVE while the process runs, then its exit status; a process killed by a
// signal reports a non-zero code (the one TerminateProcess gave, else 128 + signal).
// Linux passes only the low 8 bits of an exit status to the parent. When the host took
// the status itself (waitpid(-1), or SIGCHLD ignored) the code is 0xFFFFFFFF.
VQWIN_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);

// Kills the process (SIGKILL) without waiting for it; its exit code becomes
// `exit_code`. FALSE with ERROR_ACCESS_DENIED when it had already ended. The pseudo
// handle ends the calling process at once.
VQWIN_API BOOL TerminateProcess(HANDLE process, UINT exit_code);

// A handle to the running process `pid`, waitable as a child's (access rights and
// inheritance are ignored). A child of ours started by CreateProcessW gives its own
// object back, exit code included; another process's exit code cannot be read here:
// GetExitCodeProcess answers STILL_ACTIVE while it runs, then 0. NULL with
// ERROR_INVALID_PARAMETER for a process that does not exist, ERROR_ACCESS_DENIED where
// the system refuses.
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
VQWIN_API HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD pid);

VQWIN_API DWORD GetProcessId(HANDLE process);
VQWIN_API DWORD GetCurrentProcessId();

// The pseudo-handle (HANDLE)-1 that names the calling process; it needs no closing.
VQWIN_API HANDLE GetCurrentProcess();

// Ends the process with `exit_code` (atexit handlers run, as on Windows DLL detach).
VQWIN_API void ExitProcess(UINT exit_code) __attribute__((noreturn));

namespace vqwin {

// True when `handle` is a process handle from CreateProcessW (the pseudo-handle of
// GetCurrentProcess is not one); false with ERROR_INVALID_HANDLE set otherwise.
bool is_process_handle(HANDLE handle);

// The effective uid that owns the process `pid` (from /proc/<pid>/status); nothing when
// the process does not exist or cannot be read.
std::optional<uid_t> ProcessUid(DWORD pid);

}  // namespace vqwin
