/*
 * Answers Windows calls about environment variables, the machine and its user from the POSIX host.
 * Names and values arrive as UTF-16, are converted to UTF-8 for getenv and setenv, and are widened
 * again on the way out. Reads and writes of the variables hold one mutex, and find_name_locked
 * decides under it which spelling of a name is meant. That mutex is not recursive, so expand,
 * which takes it for each reference through find_environment_variable, must be called without it.
 */
#include "platform/win32/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/process.h"
#include "platform/win32/utf.h"

// POSIX leaves this declaration to the program. The array ends with a null pointer.
extern char** environ;

namespace vqwin {

namespace {

// getenv/setenv are not safe against each other; every stand-in call takes this lock.
std::mutex& environment_mutex() {
  static std::mutex* m = new std::mutex;  // never destroyed: used during exit
  return *m;
}

// The name under which `name` is set: the exact one, else the first that matches
// without regard to ASCII case. Caller holds the lock.
bool find_name_locked(const std::string& name, std::string& found) {
  // The exact spelling wins, so when both "Path" and "PATH" are set, each can still be reached
  // under its own name.
  if (std::getenv(name.c_str())) {
    found = name;
    return true;
  }
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    // A view of the part before '=': for "PATH=/bin" it is "PATH". It must be copied before the
    // lock is released, because a later setenv may replace the entry.
    std::string_view entry_name(*e, static_cast<size_t>(eq - *e));
    if (iequals_ascii(entry_name, name)) {
      found = std::string(entry_name);
      return true;
    }
  }
  return false;
}

// A name the host environment can hold: not empty, no '='.
bool valid_name(std::u16string_view name, std::string& utf8) {
  // The host stores "NAME=value", so a '=' inside a name would move the border between the two.
  if (name.empty() || name.find(u'=') != std::u16string_view::npos) return false;
  auto converted = to_utf8(name);
  if (!converted) return false;
  utf8 = std::move(*converted);
  return true;
}

// Copies plain text and replaces references from left to right. Values are not scanned again, so a
// '%' inside a value stays. An unknown reference uses up both of its percent signs: in "%A%B%"
// with only B set, the second '%' closes A and cannot open B, so the text stays as written.
std::u16string expand(std::u16string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find(u'%', i);
    if (open == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    size_t close = text.find(u'%', open + 1);
    // A '%' without a partner, as in "100%", is plain text.
    if (close == std::u16string_view::npos) {
      out.append(text.substr(open));
      break;
    }
    std::u16string value;
    // In "%%" the signs are adjacent and the name would be empty; the length test sends it to the
    // branch that keeps it.
    if (close > open + 1 && find_environment_variable(text.substr(open + 1, close - open - 1), value)) {
      out += value;
    } else {
      out.append(text.substr(open, close - open + 1));  // unknown: left as written
    }
    i = close + 1;
  }
  return out;
}

// Copies `text` as the "length or size needed" functions answer.
DWORD answer_copy(std::u16string_view text, WCHAR* buffer, DWORD size) {
  // The flag is dropped here: callers tell the two answers apart by comparing the count with their
  // size.
  bool fits;
  return copy_out(text, buffer, size, fits);
}

std::u16string computer_name() {
  char host[256] = {};
  // The last byte is kept out of the call and stays zero, so a host name that fills the buffer is
  // still terminated. A failure gives an empty name.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string name(host, strnlen(host, sizeof host));
  // "build7.lan" becomes "build7", then "BUILD7". Without a dot, find gives npos and the whole
  // name is kept.
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  std::u16string wide = to_utf16(name);
  if (wide.size() > MAX_COMPUTERNAME_LENGTH) wide.resize(MAX_COMPUTERNAME_LENGTH);
  return wide;
}

std::u16string user_name() {
  uid_t uid = geteuid();
  // sysconf answers -1 when the system states no limit; the fixed size is used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd record{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when there is no entry, so `found` must be tested. The record's
  // texts point into `buffer`, which is why the name is converted before this function returns.
  if (getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
      found->pw_name[0]) {
    return to_utf16(found->pw_name);
  }
  // A user without a passwd entry (a bare container) is known by its number.
  return to_utf16(std::to_string(uid));
}

}  // namespace

std::vector<std::string> environment_entries() {
  std::lock_guard lock(environment_mutex());
  std::vector<std::string> entries;
  // The entries are copied while the lock is held, since the host's own strings may change after
  // it is released.
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

bool find_environment_variable(std::u16string_view name, std::u16string& value) {
  std::string utf8;
  // A name the host cannot hold counts as not set.
  if (!valid_name(name, utf8)) return false;
  std::lock_guard lock(environment_mutex());
  std::string found;
  if (!find_name_locked(utf8, found)) return false;
  const char* v = std::getenv(found.c_str());
  if (!v) return false;
  value = to_utf16(v);
  return true;
}

}  // namespace vqwin

using namespace vqwin;

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  return api_barrier(DWORD{0}, [&]() -> DWORD {
    if (!source) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::u16string expanded = expand(wide_view(source));
    // The count includes the terminator and must fit a DWORD, so 0xFFFFFFFE characters is the most
    // that can be answered.
    if (expanded.size() >= 0xFFFFFFFFu) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    // All or nothing: "<value>" has 7 characters and needs 8, and with a size of 7 the destination
    // stays untouched.
    if (destination && needed <= size) {
      std::copy(expanded.begin(), expanded.end(), destination);
      destination[expanded.size()] = 0;
    }
    return needed;
  });
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  return api_barrier(DWORD{0}, [&]() -> DWORD {
    std::u16string value;
    // A null name is answered like one that is not set. On success the last error is left alone
    // here, which lets a caller tell an empty value from a missing variable.
    if (!name || !find_environment_variable(wide_view(name), value)) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    return answer_copy(value, buffer, size);
  });
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  return api_barrier(FALSE, [&]() -> BOOL {
    std::string utf8_name;
    if (!name || !valid_name(wide_view(name), utf8_name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // No value means remove; an empty text means set to empty. The conversion comes before any
    // change, so a value that cannot be converted leaves the variable as it was.
    std::optional<std::string> utf8_value;
    if (value) {
      utf8_value = to_utf8(wide_view(value));
      if (!utf8_value) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return FALSE;
      }
    }
    std::lock_guard lock(environment_mutex());
    std::string target;
    // With "PATH" set, a call for "path" updates "PATH" instead of adding a second variable that
    // differs only in case.
    if (!find_name_locked(utf8_name, target)) target = utf8_name;
    // unsetenv succeeds for a name that is not set, so removing a variable twice is no error.
    int rc = utf8_value ? setenv(target.c_str(), utf8_value->c_str(), 1) : unsetenv(target.c_str());
    if (rc != 0) {
      SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  return api_barrier(FALSE, [&]() -> BOOL {
    if (!size) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::u16string name = computer_name();
    bool fits;
    // The count is the length when the name fits and the size needed when it does not, so it can
    // be stored in both cases.
    DWORD n = copy_out(name, buffer, *size, fits);
    *size = n;
    if (!fits) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  return api_barrier(FALSE, [&]() -> BOOL {
    if (!size) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::u16string name = user_name();
    bool fits;
    DWORD n = copy_out(name, buffer, *size, fits);
    // The size needed already includes the terminator, while the length on success does not; hence
    // the two separate assignments to *size.
    if (!fits) {
      *size = n;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    *size = n + 1;  // this call counts the terminator
    return TRUE;
  });
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD declared = info->dwOSVersionInfoSize;
  // The declared size tells which record the caller passed: 276 bytes for the plain one, 284 with
  // the extra fields.
  if (declared != sizeof(OSVERSIONINFOW) && declared != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), u'\0');
  if (declared == sizeof(OSVERSIONINFOEXW)) {
    // Both records begin with the same fields in the same order. The extra ones may be written
    // only after the size check, since the plain record ends before them.
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = 0;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
  return TRUE;
}

BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
  return api_barrier(FALSE, [&]() -> BOOL {
    if (!wow64) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Checked before *wow64 is written, so a bad handle leaves the caller's value unchanged.
    if (process != GetCurrentProcess() && !vqwin::is_process_handle(process)) return FALSE;  // error set
    *wow64 = FALSE;
    return TRUE;
  });
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  // Clears the fields that are not set below, such as wReserved.
  std::memset(info, 0, sizeof *info);
  long page = sysconf(_SC_PAGESIZE);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus < 1) cpus = 1;
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  // The bounds of a 64-bit Windows process's user address space.
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x10000});
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x7FFFFFFEFFFF});
  info->dwNumberOfProcessors = static_cast<DWORD>(cpus);
  // One bit for each processor: 8 give 0xFF. Shifting a 64-bit value by 64 is undefined, so 64 or
  // more take the full mask.
  info->dwActiveProcessorMask = cpus >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << cpus) - 1;
  info->dwProcessorType = PROCESSOR_AMD64;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
  info->wProcessorRevision = 0;
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  // The text has 10 characters, so it needs a size of 11; a smaller one is answered with 11.
  return answer_copy(u"C:\\Windows", buffer, size);
}
