// Test helpers on the Windows-API stand-in's side of the registry, kept apart because
// its types and the kernel's share Windows names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vqwin {
class RegistryStore;
}

namespace ksim::testing {

// The SQLite store of the stand-in root at `root` (as libvqwin opens it).
std::shared_ptr<vqwin::RegistryStore> OpenRootStore(const std::string& root);
// RegQueryValueExW under HKEY_LOCAL_MACHINE: the error, and the DWORD read.
long ReadMachineDword(const std::u16string& key, const std::u16string& name, uint32_t& value);

}  // namespace ksim::testing
