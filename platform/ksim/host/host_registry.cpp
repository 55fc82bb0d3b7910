/*
 * Opens the registry store of a root and reads service names and image paths from it through
 * Windows registry calls. The lookups take no store: they go through HKEY_LOCAL_MACHINE, and
 * answer with an empty result when a key cannot be opened.
 */
#include "platform/ksim/host/host_registry.h"

#include "platform/win32/registry.h"
#include "platform/win32/sqlite_registry_store.h"
#include "platform/win32/utf.h"

namespace ksim::host {
namespace {

constexpr const char16_t* kServices = u"SYSTEM\\CurrentControlSet\\Services";

}  // namespace

std::shared_ptr<vqwin::RegistryStore> OpenRootRegistry(const std::string& root, std::string& message) {
  std::shared_ptr<vqwin::SqliteRegistryStore> store;
  if (vqwin::SqliteRegistryStore::open(root, store, message) != ERROR_SUCCESS) return nullptr;
  return store;
}

std::vector<std::u16string> ServiceNames() {
  std::vector<std::u16string> names;
  HKEY services;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServices, 0, KEY_READ, &services) != ERROR_SUCCESS) return names;
  WCHAR name[256];
  for (DWORD index = 0;; ++index) {
    // Reset on each pass, because the call replaces the buffer's capacity with the length of the
    // name it found.
    DWORD length = 256;
    if (RegEnumKeyExW(services, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(services);
  return names;
}

std::u16string ServiceImagePath(const std::u16string& name) {
  HKEY key;
  const std::u16string path = std::u16string(kServices) + u"\\" + name;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  WCHAR text[512] = {};
  DWORD type = 0;
  // Holds back one unit of the zeroed buffer, so the text stays terminated even when the stored
  // value is not.
  DWORD size = sizeof text - sizeof(WCHAR);
  const LSTATUS status = RegQueryValueExW(key, u"ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // The size comes back in bytes and may count stored terminators, which are stripped below so
  // that the path compares and joins cleanly.
  std::u16string image(text, size / sizeof(WCHAR));
  while (!image.empty() && image.back() == 0) image.pop_back();
  return image;
}

std::string Utf8(const std::u16string& text) { return vqwin::to_utf8_replacing(text); }

}  // namespace ksim::host
