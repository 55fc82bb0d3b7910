// The table of wide operating-system entry points that every core operation calls
// through, never directly. Bound once at start-up from "kernel32.dll" and
// "advapi32.dll"; two slots have stand-bys when their entry point is missing.
// Read-only after start-up, so any thread may use it.
#pragma once

#include "platform/win32/windows.h"

namespace vq::core {

struct WideApi {
  // kernel32.dll
  decltype(&::GetTempFileNameW) GetTempFileNameW;
  decltype(&::GetTempPathW) GetTempPathW;
  decltype(&::CreateFileW) CreateFileW;
  decltype(&::DeleteFileW) DeleteFileW;
  decltype(&::CreateDirectoryW) CreateDirectoryW;
  decltype(&::RemoveDirectoryW) RemoveDirectoryW;
  decltype(&::FindFirstFileW) FindFirstFileW;
  decltype(&::CreateProcessW) CreateProcessW;
  decltype(&::GetFullPathNameW) GetFullPathNameW;
  decltype(&::LoadLibraryW) LoadLibraryW;
  decltype(&::ExpandEnvironmentStringsW) ExpandEnvironmentStringsW;
  decltype(&::GetComputerNameW) GetComputerNameW;
  decltype(&::IsWow64Process) IsWow64Process;
  // advapi32.dll
  decltype(&::GetUserNameW) GetUserNameW;
  decltype(&::RegCreateKeyExW) RegCreateKeyExW;
  decltype(&::RegSetValueExW) RegSetValueExW;
  decltype(&::RegOpenKeyExW) RegOpenKeyExW;
  decltype(&::RegQueryValueExW) RegQueryValueExW;
  decltype(&::RegDeleteKeyW) RegDeleteKeyW;
  decltype(&::RegDeleteKeyExW) RegDeleteKeyExW;
  decltype(&::RegEnumKeyExW) RegEnumKeyExW;
  decltype(&::RegEnumValueW) RegEnumValueW;
  decltype(&::RegDeleteValueW) RegDeleteValueW;
};

// The bound table. A static copy of the core used before VQCoreLibInit has none yet:
// then this throws EVQCoreException(E_FAIL), so an entry point answers E_FAIL instead
// of calling through a null slot.
const WideApi& wide_api();

// Binds every slot; false with the last error set when a slot without a stand-by
// cannot be bound.
bool bind_wide_api();

}  // namespace vq::core
