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

// A key of HKEY_LOCAL_MACHINE held open through libvqwin, to read one DWORD again and
// again (the peer of the kernel's reads in benchmarks).
class MachineDwordReader {
 public:
  MachineDwordReader(const std::u16string& key, std::u16string name);
  ~MachineDwordReader();
  MachineDwordReader(const MachineDwordReader&) = delete;
  MachineDwordReader& operator=(const MachineDwordReader&) = delete;

  long Read(uint32_t& value);

 private:
  void* key_ = nullptr;
  std::u16string name_;
};

}  // namespace ksim::testing
