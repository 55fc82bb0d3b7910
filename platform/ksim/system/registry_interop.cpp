/*
 * Reaches the registry as a Windows program does, through the Win32 calls, and opens a root's
 * SQLite store directly. ReadMachineDword opens and closes the key on each call, while
 * MachineDwordReader opens it once and keeps the handle for its whole life.
 */
#include "platform/ksim/system/registry_interop.h"

#include "platform/win32/registry.h"
#include "platform/win32/sqlite_registry_store.h"

namespace ksim::testing {

std::shared_ptr<vqwin::RegistryStore> OpenRootStore(const std::string& root) {
  std::shared_ptr<vqwin::SqliteRegistryStore> store;
  std::string message;
  // The error text is dropped; a caller learns of a failed open only from the null pointer.
  if (vqwin::SqliteRegistryStore::open(root, store, message) != ERROR_SUCCESS) return nullptr;
  return store;
}

long ReadMachineDword(const std::u16string& key, const std::u16string& name, uint32_t& value) {
  HKEY opened;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened);
  if (status != ERROR_SUCCESS) return status;
  DWORD type = 0;
  DWORD size = sizeof value;
  status = RegQueryValueExW(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(opened);
  // A read that succeeds on a value of another type becomes ERROR_INVALID_DATA; a failed read
  // keeps its own error.
  return status == ERROR_SUCCESS && type != REG_DWORD ? ERROR_INVALID_DATA : status;
}

MachineDwordReader::MachineDwordReader(const std::u16string& key, std::u16string name) : name_(std::move(name)) {
  HKEY opened;
  // A failed open leaves `key_` null, which Read reports on each call and the destructor skips.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) key_ = opened;
}

MachineDwordReader::~MachineDwordReader() {
  if (key_) RegCloseKey(static_cast<HKEY>(key_));
}

long MachineDwordReader::Read(uint32_t& value) {
  if (!key_) return ERROR_INVALID_HANDLE;
  DWORD type = 0;
  DWORD size = sizeof value;
  return RegQueryValueExW(static_cast<HKEY>(key_), name_.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                          &size);
}

}  // namespace ksim::testing
