// Processes of the stand-in: starting programs, their exit codes, the current process.
//
// Owned by the process group. CreateProcessW starts a host program with an argument
// vector (never through a shell); its process handle is waitable (WaitForSingleObject
// returns once the child ended) and the child is reaped by that handle alone, so other
// children of the program are never taken. Thread-safe. Waits on a process handle
// block; the other calls do not.
#pragma once

#include "platform/win32/win_types.h"

// Exit code of a process that is still running.
constexpr DWORD STILL_ACTIVE = 259;

// Creation flags honoured (the others are accepted and ignored).
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

// STARTUPINFOW.dwFlags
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
// with the arguments of `command_line` split by the Windows quoting rules. A missing
// "x.exe" is retried as "x". `environment` is a block "a=b\0c=d\0\0" (UTF-16 with
// CREATE_UNICODE_ENVIRONMENT, else UTF-8); null inherits ours. `current_directory` null
// keeps ours. Without `inherit_handles` the child gets only stdin, stdout and stderr.
// FALSE with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY or ERROR_INVALID_PARAMETER.
VQWIN_API BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                              LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                              LPVOID environment, LPCWSTR current_directory, STARTUPINFOW* startup_info,
                              PROCESS_INFORMATION* process_information);

// STILL_ACTIVE while the process runs, then its exit status; a process killed by a
// signal reports a non-zero code (the one TerminateProcess gave, else 128 + signal).
VQWIN_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);

// Kills the process (SIGKILL); its exit code becomes `exit_code`.
VQWIN_API BOOL TerminateProcess(HANDLE process, UINT exit_code);

VQWIN_API DWORD GetProcessId(HANDLE process);
VQWIN_API DWORD GetCurrentProcessId();

// The pseudo-handle (HANDLE)-1 that names the calling process; it needs no closing.
VQWIN_API HANDLE GetCurrentProcess();

// Ends the process with `exit_code` (atexit handlers run, as on Windows DLL detach).
VQWIN_API void ExitProcess(UINT exit_code) __attribute__((noreturn));
