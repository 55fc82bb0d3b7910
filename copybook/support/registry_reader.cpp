/*
 * Finds the product's install-data text in the registry and keeps it for the process. The first
 * getInstance call reads it through readInstallData and stores it beside the single instance;
 * later calls return that instance without reading again. One mutex guards both, and
 * resetForTesting empties them so that the next getInstance starts over.
 */
#include "copybook/support/registry_reader.h"

#include <mutex>

#include "core/vq_registry.h"

namespace {

// 512 bytes: 256 UTF-16 characters with the terminator.
constexpr uint32_t kValueBufferBytes = 512;

constexpr const char16_t* kProductKeys[] = {
    u"Software\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo",
    u"Software\\Velqor Software\\Products\\Velqor.SQL Workgroup\\InstallInfo",
    u"Software\\Velqor Software\\Products\\Velqor.SQL Client\\InstallInfo",
};
constexpr uint32_t kRoots[] = {VQ_REG_LOCAL_MACHINE, VQ_REG_LOCAL_MACHINE_64};

// Never destroyed, like the logger: both live to the end of the process.
std::mutex g_lock;
vq::Reference<CRegistryReader>& instance() {  // guarded by g_lock
  static auto* slot = new vq::Reference<CRegistryReader>;
  return *slot;
}
vq::String& installData() {  // guarded by g_lock
  static auto* text = new vq::String;
  return *text;
}

}  // namespace

CRegistryReader::CRegistryReader() = default;
CRegistryReader::~CRegistryReader() = default;

vq::Reference<CRegistryReader> CRegistryReader::getInstance() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!instance()) {
    // Read before the instance is set: if the read threw, the next call would try again. An empty
    // result is kept like any other.
    installData() = readInstallData();
    instance() = vq::Reference<CRegistryReader>(new CRegistryReader);
  }
  return instance();
}

vq::String CRegistryReader::getInstallData() const {
  std::lock_guard<std::mutex> lock(g_lock);
  return installData();
}

vq::String CRegistryReader::readInstallData() {
  char16_t buffer[kValueBufferBytes / sizeof(char16_t)];
  // Both roots are tried for one key before the next key, so a product found only under the second
  // root still wins over a later product.
  for (const char16_t* key : kProductKeys) {
    for (uint32_t root : kRoots) {
      // Set anew for each attempt, as the call takes the buffer's size in it and returns the
      // value's size the same way.
      uint32_t size = kValueBufferBytes;
      uint32_t type = 0;
      if (VQRegistryGetValue(root, key, u"InstallData", &type, buffer, &size) < 0 || type != VQ_REG_TEXT) continue;
      // The stored text need not end in its terminator; the length read decides.
      int32_t length = static_cast<int32_t>(size / sizeof(char16_t));
      while (length > 0 && buffer[length - 1] == 0) --length;
      // "C:\A\" stored with its terminator is 12 bytes, 6 characters, cut to 5. An empty stored
      // text also ends the search.
      return vq::String(buffer, length);
    }
  }
  return vq::String();
}

void CRegistryReader::resetForTesting() {
  // Declared before the lock, so the old instance is released only after the mutex is free.
  vq::Reference<CRegistryReader> dropped;
  std::lock_guard<std::mutex> lock(g_lock);
  dropped = std::move(instance());
  installData() = vq::String();
}
