/*
 * Turns each key name into a base handle and a trimmed subkey name, and keeps at most one opened
 * handle together with its path. Opening touches that state after the system call has succeeded,
 * so a failure leaves the earlier key in use. Values are read from the current handle. Whether a
 * name is relative is judged from its untrimmed form, since trimming removes the leading backslash
 * that decides it.
 */
#include "platform/vcl/classes/registry.h"

#include <algorithm>
#include <vector>

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/rtl/format.h"
#include "platform/vcl/rtl/res_string.h"

namespace vcl {
namespace {

bool IsRelative(std::u16string_view key) { return key.empty() || key.front() != u'\\'; }

// The name without its leading and trailing '\'.
String Trimmed(std::u16string_view key) {
  // Takes one backslash off each end: "\A\B\" becomes "A\B". A lone "\" is empty by the second
  // test, which therefore has to check again.
  if (!key.empty() && key.front() == u'\\') key.remove_prefix(1);
  if (!key.empty() && key.back() == u'\\') key.remove_suffix(1);
  return String(key);
}

}  // namespace

void TRegistry::Destroy() {
  CloseKey();
  inherited::Destroy();
}

void TRegistry::SetRootKey(HKEY key) {
  if (key == root_key_) return;
  // The open key lies under the old root, and relative names would go on resolving from it.
  CloseKey();
  root_key_ = key;
}

HKEY TRegistry::BaseKey(std::u16string_view key) const {
  // A relative name falls back to the root while no key is open.
  return IsRelative(key) && current_key_ != nullptr ? current_key_ : root_key_;
}

bool TRegistry::Open(std::u16string_view key, REGSAM access, bool can_create) {
  const String name = Trimmed(key);
  HKEY opened = nullptr;
  const LSTATUS status =
      can_create ? RegCreateKeyExW(BaseKey(key), name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                   &opened, nullptr)
                 : RegOpenKeyExW(BaseKey(key), name.c_str(), 0, access, &opened);
  if (status != ERROR_SUCCESS) return false;
  String path = name;
  if (IsRelative(key) && current_key_ != nullptr) {
    // With "SOFTWARE\ODBC" open, "ODBC.INI\DS1\" gives "SOFTWARE\ODBC\ODBC.INI\DS1". An empty name
    // keeps the current path, and an empty current path adds no separator.
    path = name.empty() ? current_path_ : current_path_.empty() ? name : current_path_ + u"\\" + name;
  }
  // Closed this late because a relative open needs the old handle as its base, and the path above
  // needs current_path_, which CloseKey clears.
  CloseKey();
  current_key_ = opened;
  current_path_ = path;
  return true;
}

bool TRegistry::OpenKey(std::u16string_view key, bool can_create) { return Open(key, access_, can_create); }

bool TRegistry::OpenKeyReadOnly(std::u16string_view key) { return Open(key, KEY_READ, false); }

bool TRegistry::KeyExists(std::u16string_view key) {
  HKEY opened = nullptr;
  // Probes with a handle of its own, so the current key stays as it is.
  if (RegOpenKeyExW(BaseKey(key), Trimmed(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

bool TRegistry::ValueExists(std::u16string_view name) const {
  if (current_key_ == nullptr) return false;
  const String value_name(name);
  return RegQueryValueExW(current_key_, value_name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

String TRegistry::ReadString(std::u16string_view name) const {
  const String value_name(name);
  DWORD type = REG_NONE;
  DWORD size = 0;
  // Asks for type and size alone. Having no open key counts as an error, which raises below
  // instead of reading as a missing value.
  LSTATUS status = current_key_ == nullptr ? static_cast<LSTATUS>(ERROR_INVALID_HANDLE)
                                           : RegQueryValueExW(current_key_, value_name.c_str(), nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return String();
  if (status != ERROR_SUCCESS) throw ERegistryException(Format(LoadResString(SRegGetDataFailed), {value_name}));
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    throw ERegistryException(Format(LoadResString(SInvalidRegType), {value_name}));
  }
  std::vector<char16_t> data;
  // The value may grow between the two calls: ask again until it fits.
  do {
    // Leaves room for one unit more than reported: 10 bytes give 6 units, offered as 12 bytes. On
    // ERROR_MORE_DATA, size holds the new need for the next round.
    data.assign(size / sizeof(char16_t) + 1, u'\0');
    size = static_cast<DWORD>(data.size() * sizeof(char16_t));
    status = RegQueryValueExW(current_key_, value_name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                              &size);
  } while (status == ERROR_MORE_DATA);
  if (status != ERROR_SUCCESS) throw ERegistryException(Format(LoadResString(SRegGetDataFailed), {value_name}));
  // Checked again, as the value may have been replaced by one of another type since the first
  // call.
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    throw ERegistryException(Format(LoadResString(SInvalidRegType), {value_name}));
  }
  const size_t units = std::min<size_t>(size / sizeof(char16_t), data.size());
  String text(data.data(), units);
  // Stored text may or may not carry a terminator: cut at the first null, or keep everything when
  // find answers npos.
  return text.substr(0, text.find(u'\0'));
}

void TRegistry::CloseKey() {
  if (current_key_ != nullptr) RegCloseKey(current_key_);
  // A null handle makes a second call do nothing, as when Destroy follows an explicit CloseKey.
  current_key_ = nullptr;
  current_path_.clear();
}

}  // namespace vcl
