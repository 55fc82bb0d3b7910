// The process environment and the machine's identity as Windows reports them:
// environment variables (names compared exactly first, then without regard to ASCII
// case, as Windows compares them), %NAME% expansion, computer and user name, version
// and system information, the Windows directory.
//
// Owned by the process group. The variables are the host process's own (getenv and
// setenv); the stand-in's calls serialise on one lock, but C or C++ code that calls
// setenv directly on another thread at the same time still races, as it does on Linux.
// No call blocks beyond that lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"


// Longest computer name (the NetBIOS form) and user name, in characters.
constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
constexpr DWORD UNLEN = 256;

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};

constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr DWORD PROCESSOR_AMD64 = 8664;

struct SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

// `source` with every %NAME% of a set variable replaced by its value; a reference to
// a name that is not set stays as it is. Returns the characters needed including the
// terminator; when that is more than `size`, nothing is written. 0 with the last error
// set on failure.
VQWIN_API DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

// The value's length without terminator when it fits into `size`, else the size needed
// including the terminator; 0 with ERROR_ENVVAR_NOT_FOUND when the name is not set
// (an empty value also answers 0, with the last error left alone).
VQWIN_API DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);

// Sets the variable, or removes it when `value` is null. A name that is set under
// another case is updated under its own spelling.
VQWIN_API BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

// The host name up to its first dot, in upper case, at most 15 characters. *size is in
// and out: on success the length without terminator; when too small, FALSE with
// ERROR_BUFFER_OVERFLOW and the size needed including the terminator.
VQWIN_API BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);

// The effective user's name. On success *size is the length including the terminator;
// when too small, FALSE with ERROR_INSUFFICIENT_BUFFER and the size needed.
VQWIN_API BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);

// An NT system of version 10.0. The record's size field must be that of
// OSVERSIONINFOW or OSVERSIONINFOEXW, else ERROR_INSUFFICIENT_BUFFER.
VQWIN_API BOOL GetVersionExW(LPOSVERSIONINFOW info);

// This is a 64-bit process on a 64-bit system: *wow64 is always FALSE.
VQWIN_API BOOL IsWow64Process(HANDLE process, PBOOL wow64);

VQWIN_API void GetSystemInfo(LPSYSTEM_INFO info);

// "C:\Windows" (the folder need not exist). Length without terminator when it fits,
// else the size needed including the terminator.
VQWIN_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

namespace vqwin {

// The environment as "NAME=value" entries (UTF-8), read under the variables' lock:
// what a started program inherits.
std::vector<std::string> environment_entries();

// The value of a variable (exact name first, then without regard to ASCII case).
bool find_environment_variable(std::u16string_view name, std::u16string& value);

}  // namespace vqwin
