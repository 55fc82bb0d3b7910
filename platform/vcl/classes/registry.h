// TRegistry: reading the stand-in's registry through one open key at a time.
//
// RootKey (HKEY_CURRENT_USER by default) is where key names start: a name with a
// leading '\' always starts there, any other from the open key when there is one.
// OpenKey opens (with `can_create`, creates) a key with Access (all access by default)
// and makes it the current key; OpenKeyReadOnly opens it for reading. A key that
// cannot be opened answers false and leaves the current key as it was. ReadString
// reads a text value of the current key whole; a missing value is "", a value of
// another kind raises ERegistryException. Changing RootKey closes the current key;
// CloseKey may run any number of times. Not synchronised.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vcl/classes/object.h"
#include "platform/vcl/rtl/exception.h"
#include "platform/win32/registry.h"

namespace vcl {

class ERegistryException : public ExceptionClass<ERegistryException, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

class TRegistry : public TObject {
 public:
  using inherited = TObject;

  void Create() {}
  void Create(REGSAM access) { access_ = access; }
  void Destroy() override;

  HKEY RootKey() const { return root_key_; }
  void SetRootKey(HKEY key);
  REGSAM Access() const { return access_; }
  void SetAccess(REGSAM access) { access_ = access; }
  // 0 while no key is open.
  HKEY CurrentKey() const { return current_key_; }
  const String& CurrentPath() const { return current_path_; }

  bool OpenKey(std::u16string_view key, bool can_create);
  bool OpenKeyReadOnly(std::u16string_view key);
  bool KeyExists(std::u16string_view key);
  bool ValueExists(std::u16string_view name) const;
  String ReadString(std::u16string_view name) const;
  void CloseKey();

 private:
  // The key `key` starts from, and its name below that key, without the outer '\'.
  HKEY BaseKey(std::u16string_view key) const;
  bool Open(std::u16string_view key, REGSAM access, bool can_create);

  HKEY root_key_ = HKEY_CURRENT_USER;
  REGSAM access_ = KEY_ALL_ACCESS;
  HKEY current_key_ = nullptr;
  String current_path_;
};

}  // namespace vcl
