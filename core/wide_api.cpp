/*
 * Fills one process-wide table of operating-system function pointers and hands it out read-only.
 * bind_wide_api must run first: it finds the two modules, looks the slots up by name and raises
 * the bound flag only at the end. Until then wide_api throws, so callers do not reach a
 * half-filled table. Neither the table nor the flag has a lock, so binding has to finish before
 * other threads read them.
 */
#include "core/wide_api.h"

#include "core/core_error.h"

namespace vq::core {
namespace {

WideApi table;
bool bound = false;  // set once every slot is bound

// The process counts as not WOW64 when the entry point is missing.
BOOL not_wow64(HANDLE, PBOOL) { return FALSE; }

// Drops the view flags and deletes through RegDeleteKeyW. That slot is read at call time, so it
// must be bound before this stand-by is used.
LSTATUS delete_key_ignoring_view(HKEY key, LPCWSTR name, REGSAM, DWORD) { return table.RegDeleteKeyW(key, name); }

template <class Slot>
bool bind(HMODULE module, const char* name, Slot& slot) {
  slot = reinterpret_cast<Slot>(GetProcAddress(module, name));
  return slot != nullptr;
}

}  // namespace

const WideApi& wide_api() {
  if (!bound) throw EVQCoreException(E_FAIL);
  return table;
}

bool bind_wide_api() {
  HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
  if (!kernel32) kernel32 = LoadLibraryW(u"kernel32.dll");
  HMODULE advapi32 = GetModuleHandleW(u"advapi32.dll");
  if (!advapi32) advapi32 = LoadLibraryW(u"advapi32.dll");
  if (!kernel32 || !advapi32) return false;

  // The chain stops at the first name not found, leaving that slot null and the later ones
  // unfilled. No library call follows the failed lookup, so its last error reaches the caller.
  bool ok = bind(kernel32, "GetTempFileNameW", table.GetTempFileNameW) &&
            bind(kernel32, "GetTempPathW", table.GetTempPathW) &&
            bind(kernel32, "CreateFileW", table.CreateFileW) &&
            bind(kernel32, "DeleteFileW", table.DeleteFileW) &&
            bind(kernel32, "CreateDirectoryW", table.CreateDirectoryW) &&
            bind(kernel32, "RemoveDirectoryW", table.RemoveDirectoryW) &&
            bind(kernel32, "FindFirstFileW", table.FindFirstFileW) &&
            bind(kernel32, "CreateProcessW", table.CreateProcessW) &&
            bind(kernel32, "GetFullPathNameW", table.GetFullPathNameW) &&
            bind(kernel32, "LoadLibraryW", table.LoadLibraryW) &&
            bind(kernel32, "ExpandEnvironmentStringsW", table.ExpandEnvironmentStringsW) &&
            bind(kernel32, "GetComputerNameW", table.GetComputerNameW) &&
            bind(advapi32, "GetUserNameW", table.GetUserNameW) &&
            bind(advapi32, "RegCreateKeyExW", table.RegCreateKeyExW) &&
            bind(advapi32, "RegSetValueExW", table.RegSetValueExW) &&
            bind(advapi32, "RegOpenKeyExW", table.RegOpenKeyExW) &&
            bind(advapi32, "RegQueryValueExW", table.RegQueryValueExW) &&
            bind(advapi32, "RegDeleteKeyW", table.RegDeleteKeyW) &&
            bind(advapi32, "RegEnumKeyExW", table.RegEnumKeyExW) &&
            bind(advapi32, "RegEnumValueW", table.RegEnumValueW) &&
            bind(advapi32, "RegDeleteValueW", table.RegDeleteValueW);
  if (!ok) return false;
  // A failed bind has just written null to the slot, so the stand-by has to be assigned after it.
  if (!bind(kernel32, "IsWow64Process", table.IsWow64Process)) table.IsWow64Process = not_wow64;
  if (!bind(advapi32, "RegDeleteKeyExW", table.RegDeleteKeyExW)) table.RegDeleteKeyExW = delete_key_ignoring_view;
  bound = true;
  return true;
}

}  // namespace vq::core
