// ksim::RegistryBackend: the machine's HKEY_LOCAL_MACHINE in the registry store that
// libvqwin reads, so a value a driver writes is the value a program reads.
//
// This header keeps the Windows-API stand-in's types out of the kernel's (the two
// declare the same Windows names): keys are ids and folded paths, answers are Win32
// error numbers (0 success, 2 not found, 1018 a deleted key). Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vqwin {
class RegistryStore;
}

namespace ksim {

struct RegistryKey {
  int64_t id = 0;
  std::u16string path;  // folded, below HKLM
};

class RegistryBackend {
 public:
  // `store` null: an in-memory store of the machine's own.
  explicit RegistryBackend(std::shared_ptr<vqwin::RegistryStore> store);
  ~RegistryBackend();

  static RegistryKey Root();
  // `path`: names separated by "\" below `base` (empty names are skipped).
  uint32_t Open(const RegistryKey& base, std::u16string_view path, RegistryKey& out);
  uint32_t Create(const RegistryKey& base, std::u16string_view path, RegistryKey& out, bool& created);
  uint32_t Query(const RegistryKey& key, std::u16string_view name, uint32_t& type, std::vector<uint8_t>& data);
  uint32_t Set(const RegistryKey& key, std::u16string_view name, uint32_t type, const uint8_t* data, uint32_t size);
  // The index-th subkey's name; 259 past the end.
  uint32_t EnumKey(const RegistryKey& key, uint32_t index, std::u16string& name);
  // A memory store holding a copy of this HKEY_LOCAL_MACHINE (a power cut's).
  std::shared_ptr<vqwin::RegistryStore> Copy() const;

 private:
  std::shared_ptr<vqwin::RegistryStore> store_;
};

// The strings of a string or multi-string value's bytes, in order: each ends at its
// terminator or the value's end; an empty string ends a multi-string.
std::vector<std::u16string> RegistryStrings(const std::vector<uint8_t>& data);

}  // namespace ksim
