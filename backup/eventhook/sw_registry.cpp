#include "backup/eventhook/sw_registry.h"

#include "classlib/util/registry_key.h"
#include "core/vq_registry.h"

namespace {

constexpr char16_t kServerSettingsKey[] = u"SOFTWARE\\Velqor Software\\Vaultcore Server Engine\\Version {0}\\Settings";

// The value under the 32-bit view's root first, then the 64-bit view's (one store
// here, so the second read only repeats the first).
vq::String readTwice(const char16_t* key, const char16_t* valueName) {
  try {
    return vq::util::RegistryKey(VQ_REG_LOCAL_MACHINE, key).getString(valueName);
  } catch (...) {
    return vq::util::RegistryKey(VQ_REG_LOCAL_MACHINE_64, key).getString(valueName);
  }
}

}  // namespace

CSWRegistry::~CSWRegistry() = default;

vq::String CSWRegistry::getLogsPath() const { return readTwice(kInstallInfoKey, u"LogsPath"); }

vq::String CSWRegistry::getDataPath() const { return readTwice(kInstallInfoKey, u"DataPath"); }

bool CSWRegistry::isArchivalLogging() const {
  vq::String key;
  key.format(vq::String(kServerSettingsKey), getVersionLevel(nullptr, 0).getData());
  const vq::String logging = vq::util::RegistryKey(VQ_REG_LOCAL_MACHINE_64, key).getString(u"Logging");
  return logging.equals(vq::String(u"YES"));
}

vq::String CSWRegistry::getVersionLevel(uint16_t* serverFlag, uint16_t full) const {
  if (serverFlag) *serverFlag = 1;
  vq::String version;
  try {
    version = readTwice(kServerInstallInfoKey, u"VersionLevel");
  } catch (...) {
    // No engine version recorded: the engine is taken to be version 11.
    return vq::String(full ? u"11.12" : u"11");
  }
  if (!full) {
    const int32_t dot = version.indexOf(u'.');
    if (dot >= 0) version = version.substring(0, dot);
  }
  return version;
}

vq::String CSWRegistry::getInstallData() const { return readTwice(kServerInstallInfoKey, u"InstallData"); }
