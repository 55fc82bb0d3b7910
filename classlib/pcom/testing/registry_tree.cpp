/*
 * Flattens a registry hive into a sorted map by walking its keys depth first. Both public
 * functions start the same recursive walk at a root with an empty path, and each level adds its
 * named values, then its subkeys.
 */
#include "classlib/pcom/testing/registry_tree.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/registry.h"

namespace vq::pcom::testing {
namespace {

std::u16string valueText(HKEY key, const char16_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return u"<none>";
  if (type != REG_SZ) return u"<not text>";
  // The size is in bytes: "en" with its terminator takes 6, giving 4 units, and the spare zero
  // ends text stored without a terminator.
  std::vector<char16_t> data(size / 2 + 1, 0);
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size), ERROR_SUCCESS);
  return std::u16string(data.data());
}

void walk(HKEY key, const std::u16string& path, RegistryTree& tree) {
  for (DWORD index = 0;; ++index) {
    char16_t name[256];
    // Set again on each pass because the call overwrites it with the length of the name found.
    DWORD length = 256;
    DWORD type = 0;
    if (RegEnumValueW(key, index, name, &length, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
    // The unnamed value is skipped here because the parent's pass stores it under the bare key
    // path.
    if (length > 0) tree[path + u"|" + name] = valueText(key, name);
  }
  for (DWORD index = 0;; ++index) {
    char16_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) {
      ADD_FAILURE() << "a listed key does not open";
      continue;
    }
    std::u16string subPath = path.empty() ? std::u16string(name) : path + u"\\" + name;
    tree[subPath] = valueText(sub, u"");
    walk(sub, subPath, tree);
    RegCloseKey(sub);
  }
}

}  // namespace

RegistryTree classesRootTree() {
  RegistryTree tree;
  walk(HKEY_CLASSES_ROOT, u"", tree);
  return tree;
}

RegistryTree machineTree() {
  RegistryTree tree;
  walk(HKEY_LOCAL_MACHINE, u"", tree);
  return tree;
}

}  // namespace vq::pcom::testing
