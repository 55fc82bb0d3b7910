/*
 * Writes one text value below the current user's or the machine's hive, creating the key when it
 * is absent.
 */
#include "recmgr/testing/registry_values.h"

#include <gtest/gtest.h>

#include "platform/win32/registry.h"
#include "platform/win32/utf.h"

namespace recmgr::testing {

namespace {

void setText(HKEY hive, const std::string& path, const std::string& name, const std::string& text) {
  HKEY key = nullptr;
  // A failed ASSERT leaves only this helper; the caller runs on with the test marked as failed.
  ASSERT_EQ(RegCreateKeyExW(hive, vqwin::to_utf16(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  std::u16string data = vqwin::to_utf16(text);
  // REG_SZ data includes its terminator and is sized in bytes: 11.30 is 5 units plus 1, so 12
  // bytes.
  data.push_back(u'\0');
  ASSERT_EQ(RegSetValueExW(key, vqwin::to_utf16(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           DWORD(data.size() * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

void setRegistryText(const std::string& path, const std::string& name, const std::string& text) {
  setText(HKEY_CURRENT_USER, path, name, text);
}

void setMachineRegistryText(const std::string& path, const std::string& name, const std::string& text) {
  setText(HKEY_LOCAL_MACHINE, path, name, text);
}

}  // namespace recmgr::testing
