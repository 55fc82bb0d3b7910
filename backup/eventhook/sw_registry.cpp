#include "backup/eventhook/sw_registry.h"

#include "classlib/util/registry_key.h"
#include "core/vq_registry.h"

namespace {

constexpr char16_t kInstallInfoKey[] = u"SOFTWARE\\Velqor Software\\Products\\Stashwell\\InstallInfo";

// The value under the 32-bit view's root first, then the 64-bit view's.
vq::String readInstallInfo(const char16_t* valueName) {
  try {
    return vq::util::RegistryKey(VQ_REG_LOCAL_MACHINE, kInstallInfoKey).getString(valueName);
  } catch (...) {
    return vq::util::RegistryKey(VQ_REG_LOCAL_MACHINE_64, kInstallInfoKey).getString(valueName);
  }
}

}  // namespace

CSWRegistry::~CSWRegistry() = default;

vq::String CSWRegistry::getLogsPath() const { return readInstallInfo(u"LogsPath"); }
