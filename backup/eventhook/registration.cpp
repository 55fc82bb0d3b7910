#include "backup/eventhook/registration.h"

#include <vector>

#include "backup/eventhook/sw_registry.h"
#include "classlib/com_barrier.h"
#include "classlib/string.h"
#include "classlib/util/registry_key.h"
#include "core/vq_registry.h"
#include "platform/win32/library.h"

namespace {

constexpr char16_t kHookModulesKey[] =
    u"SOFTWARE\\Velqor Software\\Vaultcore Server Engine\\Version {0}\\Settings\\Hook Modules";
// The registration name: the value under K and the name of its sub-key.
constexpr char16_t kRegistrationName[] = u"SW Event Handler";
constexpr char16_t kDescription[] = u"Stashwell Event Handler";
constexpr char16_t kOwnFileName[] = u"w64sweh.dll";
// A path as long as the host allows; a name cut at the platform's 260 characters
// would register a path that names nothing.
constexpr DWORD kModulePathUnits = 4096;

// K for the installed engine's major version. The 64-bit product only ever meets the
// server engine.
vq::util::RegistryKey hookModulesKey() {
  const vq::String version = CSWRegistry().getVersionLevel(nullptr, 0);
  vq::String path;
  path.format(vq::String(kHookModulesKey), version.getData());
  return vq::util::RegistryKey(VQ_REG_LOCAL_MACHINE_64, path);
}

// The exports call these, never one another, so that no other module's export of the
// same name can stand in for them.
HRESULT registerPath(const char16_t* path) {
  if (!path) return E_POINTER;
  return vq::comBarrier([&] {
    vq::String lowered(path);
    lowered.toLower();
    const vq::util::RegistryKey key = hookModulesKey();
    key.setString(vq::String(kRegistrationName), lowered);
    const vq::util::RegistryKey sub = key.getSubKey(vq::String(kRegistrationName));
    sub.setString(vq::String(), vq::String(kRegistrationName));
    sub.setString(vq::String(u"Description"), vq::String(kDescription));
  });
}

HRESULT registerOwnPath() {
  std::u16string path;
  const HRESULT found = findOwnModulePath(path);
  return found < 0 ? found : registerPath(path.c_str());
}

HRESULT unregister() {
  return vq::comBarrier([&] {
    const vq::util::RegistryKey key = hookModulesKey();
    const vq::util::RegistryKey sub = key.getSubKey(vq::String(kRegistrationName));
    // Read before anything goes, so a missing registration deletes nothing.
    const vq::String valueName = sub.getString(vq::String());
    sub.deleteKey();
    key.deleteValue(valueName);
  });
}

}  // namespace

HRESULT findOwnModulePath(std::u16string& path) {
  return vq::comBarrier([&] {
    HMODULE module = GetModuleHandleW(kOwnFileName);
    if (!module) return SELFREG_E_CLASS;
    std::vector<char16_t> buffer(kModulePathUnits, 0);
    const DWORD length = GetModuleFileNameW(module, buffer.data(), kModulePathUnits);
    if (length == 0 || length >= kModulePathUnits) return SELFREG_E_CLASS;
    path.assign(buffer.data(), length);
    return S_OK;
  });
}

HRESULT VQDllRegisterServer(const char16_t* path) { return registerPath(path); }

HRESULT DllRegisterServer() { return registerOwnPath(); }

HRESULT DllUnregisterServer() { return unregister(); }

HRESULT DllInstall(BOOL install, const char16_t*) {
  const HRESULT result = install ? registerOwnPath() : unregister();
  return result < 0 ? result : S_OK;
}
