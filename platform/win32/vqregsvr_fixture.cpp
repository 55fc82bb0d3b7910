// The fixture library of the vqregsvr tests: DllRegisterServer, DllUnregisterServer
// and DllInstall each append what they were called with to the text value "calls" of
// HKCU\Software\VqRegSvrFixture ("register;", "unregister;", "install(1,text);"), and
// answer E_FAIL when that key has a value "fail". Single-threaded use only.
#include <string>

#include "platform/win32/registry.h"
#include "platform/win32/utf.h"
#include "platform/win32/win_types.h"

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const WCHAR* kKey = u"Software\\VqRegSvrFixture";

HRESULT record(const std::u16string& call) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return E_FAIL;
  }
  std::u16string calls(4096, u'\0');
  DWORD size = static_cast<DWORD>(calls.size() * sizeof(WCHAR));
  // None yet leaves the zeros: the empty text.
  RegQueryValueExW(key, u"calls", nullptr, nullptr, reinterpret_cast<BYTE*>(calls.data()), &size);
  calls.resize(vqwin::wide_length(calls.c_str()));
  calls += call + u";";
  RegSetValueExW(key, u"calls", 0, REG_SZ, reinterpret_cast<const BYTE*>(calls.c_str()),
                 static_cast<DWORD>((calls.size() + 1) * sizeof(WCHAR)));
  bool fail = RegQueryValueExW(key, u"fail", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return fail ? E_FAIL : S_OK;
}

}  // namespace

FIXTURE_EXPORT HRESULT DllRegisterServer() { return record(u"register"); }

FIXTURE_EXPORT HRESULT DllUnregisterServer() { return record(u"unregister"); }

FIXTURE_EXPORT HRESULT DllInstall(BOOL install, const WCHAR* commandLine) {
  return record(u"install(" + std::u16string(install ? u"1" : u"0") + u"," + std::u16string(vqwin::wide_view(commandLine)) +
                u")");
}
