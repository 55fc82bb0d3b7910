/*
 * Moves text between UTF-8 callers and the UTF-16 registry under HKEY_LOCAL_MACHINE. Reads,
 * listings and the existence test open a key that must already be there, while a write creates it
 * when missing. Each of these calls holds its own Key for its duration, so no handle or other
 * state is shared between calls. Failures come back as none, false or a shorter list, without the
 * system's error code.
 */
#include "platform/vcde/zmi/registry_text.h"

#include "platform/win32/registry.h"
#include "platform/win32/utf.h"

namespace vcde::zmi {
namespace {

class Key {
 public:
  Key(const std::string& path, bool create) {
    std::u16string wide = vqwin::to_utf16(path);
    LSTATUS r = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         &key_, nullptr)
                       : RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide.c_str(), 0, KEY_ALL_ACCESS, &key_);
    // Every failure becomes a null key, so callers can't tell a refused key from a missing one.
    if (r != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::optional<std::string> readRegistryText(const std::string& key, const std::string& name) {
  Key k(key, false);
  if (!k.get()) return std::nullopt;
  std::u16string wideName = vqwin::to_utf16(name);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(k.get(), wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
    return std::nullopt;
  }
  // The size is in bytes. "AB" stored with its terminator is 6 bytes, so the buffer gets 3 + 1 = 4
  // units; the second query sets the size back to 6, the resize leaves 3 units and the loop drops
  // the terminator.
  std::u16string value(size / 2 + 1, u'\0');
  size = DWORD(value.size() * 2);
  if (RegQueryValueExW(k.get(), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(std::min<size_t>(value.size(), size / 2));
  while (!value.empty() && value.back() == 0) value.pop_back();
  return vqwin::to_utf8_replacing(value);
}

bool writeRegistryText(const std::string& key, const std::string& name, const std::string& value) {
  Key k(key, true);
  if (!k.get()) return false;
  std::u16string wideName = vqwin::to_utf16(name);
  std::u16string wide = vqwin::to_utf16(value);
  return RegSetValueExW(k.get(), wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                        DWORD((wide.size() + 1) * 2)) == ERROR_SUCCESS;
}

bool deleteRegistryKey(const std::string& key) {
  // RegDeleteKeyW refuses a key that still has subkeys, so those must be deleted first.
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, vqwin::to_utf16(key).c_str()) == ERROR_SUCCESS;
}

bool registryKeyExists(const std::string& key) { return Key(key, false).get() != nullptr; }

std::vector<std::string> registryValueNames(const std::string& key) {
  std::vector<std::string> names;
  Key k(key, false);
  if (!k.get()) return names;
  for (DWORD i = 0;; ++i) {
    char16_t name[16384];
    // The call overwrites this with the name's length, so it must be set again on each round.
    DWORD length = 16384;
    if (RegEnumValueW(k.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(vqwin::to_utf8_replacing(std::u16string_view(name, length)));
  }
  return names;
}

std::vector<std::string> registrySubkeyNames(const std::string& key) {
  std::vector<std::string> names;
  Key k(key, false);
  if (!k.get()) return names;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(k.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(vqwin::to_utf8_replacing(std::u16string_view(name, length)));
  }
  return names;
}

}  // namespace vcde::zmi
