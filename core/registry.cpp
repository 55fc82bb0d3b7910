// VQRegistryGetValue, VQRegistrySetValue, VQRegistryDeleteKey, VQRegistryDeleteValue.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/core_state.h"
#include "core/registry_roots.h"
#include "core/vq_registry.h"
#include "core/wide_api.h"

namespace vq::core {
namespace {

[[noreturn]] void throw_status(LSTATUS status) { throw EVQCoreException(VQResultFromNative(status)); }

// An open key, closed when it goes.
class Key {
 public:
  Key() = default;
  Key(Key&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  Key& operator=(Key&&) = delete;
  ~Key() { close(); }

  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }
  void close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

// The core is up (its entry-point table is bound) and the path is one the registry
// calls take.
void check_key_path(const char16_t* path) {
  core_state();
  if (!path) throw EVQCoreException(E_INVALIDARG);
  for (size_t n = 0; path[n]; ++n) {
    if (n == VQ_REG_MAX_KEY_PATH) throw EVQCoreException(E_INVALIDARG);
  }
}

uint32_t core_type(DWORD os_type) {
  switch (os_type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return VQ_REG_TEXT;
    case REG_DWORD:
      return VQ_REG_NUMBER;
    case REG_BINARY:
    case REG_NONE:
      return VQ_REG_BINARY;
    case REG_MULTI_SZ:
      return VQ_REG_TEXT_LIST;
    default:
      return os_type;
  }
}

DWORD os_type(uint32_t core) {
  switch (core) {
    case VQ_REG_TEXT:
      return REG_SZ;
    case VQ_REG_NUMBER:
      return REG_DWORD;
    case VQ_REG_BINARY:
      return REG_BINARY;
    case VQ_REG_TEXT_LIST:
      return REG_MULTI_SZ;
    default:
      return core;
  }
}

void open_key(const RegistryRoot& root, const char16_t* path, REGSAM access, Key& key) {
  if (LSTATUS s = wide_api().RegOpenKeyExW(root.key, path, 0, access | root.view, key.out())) throw_status(s);
}

// The whole stored text of a REG_EXPAND_SZ value, whatever the caller's buffer holds.
// The value may change between two reads, so a read that finds it grown tries again.
std::u16string read_raw_text(HKEY key, const char16_t* name, DWORD size) {
  for (;;) {
    std::vector<char16_t> units(size / 2 + 1, 0);
    DWORD type = 0;
    DWORD got = size;
    LSTATUS s = wide_api().RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &got);
    if (s == ERROR_MORE_DATA) {
      size = got;
      continue;
    }
    if (s) throw_status(s);
    size_t n = got / 2;
    size_t end = 0;
    while (end < n && units[end]) ++end;
    return std::u16string(units.data(), end);
  }
}

std::u16string expand(const std::u16string& text) {
  DWORD needed = wide_api().ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  for (;;) {
    if (needed == 0) throw_last_error();
    std::u16string out(needed, u'\0');
    DWORD written = wide_api().ExpandEnvironmentStringsW(text.c_str(), out.data(), needed);
    if (written == 0) throw_last_error();
    if (written <= needed) {
      out.resize(written - 1);
      return out;
    }
    needed = written;  // the environment changed in between
  }
}

VQRESULT get_value(uint32_t root_code, const char16_t* path, const char16_t* name, uint32_t* type, void* data,
                   uint32_t* size) {
  check_key_path(path);
  if (!size) return E_INVALIDARG;
  RegistryRoot root = registry_root(root_code);
  Key key;
  open_key(root, path, KEY_READ, key);

  DWORD stored_type = 0;
  DWORD got = *size;
  LSTATUS s = wide_api().RegQueryValueExW(key.get(), name, nullptr, &stored_type, static_cast<BYTE*>(data), &got);
  if ((s == ERROR_SUCCESS || s == ERROR_MORE_DATA) && stored_type == REG_EXPAND_SZ) {
    // The caller's buffer holds the expanded text, so the stored one is read whole
    // first: it may be longer or shorter than what it expands to.
    std::u16string raw = read_raw_text(key.get(), name, got);
    key.close();
    std::u16string expanded = expand(raw);
    uint64_t bytes = (static_cast<uint64_t>(expanded.size()) + 1) * 2;
    if (bytes > UINT32_MAX) return E_OUTOFMEMORY;
    bool fits = bytes <= *size;
    *size = static_cast<uint32_t>(bytes);
    if (!data) {
      if (type) *type = VQ_REG_TEXT;
      return 0;
    }
    if (!fits) return VQ_E_BUFFER_TOO_SMALL;
    std::memcpy(data, expanded.c_str(), bytes);
    if (type) *type = VQ_REG_TEXT;
    return 0;
  }
  key.close();
  if (s == ERROR_MORE_DATA) {
    // The class library's registry key reads again with the size written back.
    *size = got;
    return VQ_E_BUFFER_TOO_SMALL;
  }
  if (s) throw_status(s);
  *size = got;
  if (type) *type = core_type(stored_type);
  return 0;
}

VQRESULT set_value(uint32_t root_code, const char16_t* path, const char16_t* name, uint32_t type, const void* data,
                   uint32_t size) {
  check_key_path(path);
  if (!data && size) return E_INVALIDARG;
  RegistryRoot root = registry_root(root_code);
  Key key;
  if (LSTATUS s = wide_api().RegCreateKeyExW(root.key, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | root.view,
                                             nullptr, key.out(), nullptr)) {
    throw_status(s);
  }
  if (LSTATUS s = wide_api().RegSetValueExW(key.get(), name, 0, os_type(type), static_cast<const BYTE*>(data), size)) {
    throw_status(s);
  }
  return 0;
}

// Deletes the key at `path` below the root with everything below it, deepest keys
// first. Iterative, so a deep tree costs heap, not stack.
VQRESULT delete_key(uint32_t root_code, const char16_t* path) {
  check_key_path(path);
  // An empty path names the root itself: deleting "everything below it" would empty
  // the whole hive.
  if (!path[0]) return E_INVALIDARG;
  RegistryRoot root = registry_root(root_code);

  struct Level {
    Key key;
    std::u16string name;  // relative to the level above (the root for the first)
  };
  std::vector<Level> levels;
  levels.push_back({Key(), std::u16string(path)});
  open_key(root, path, KEY_READ, levels.back().key);

  char16_t child[256];  // key names hold at most 255 characters
  while (!levels.empty()) {
    DWORD length = 256;
    LSTATUS s =
        wide_api().RegEnumKeyExW(levels.back().key.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_SUCCESS) {
      Level next{Key(), std::u16string(child, length)};
      open_key(RegistryRoot{levels.back().key.get(), root.view}, next.name.c_str(), KEY_READ, next.key);
      levels.push_back(std::move(next));
      continue;
    }
    if (s != ERROR_NO_MORE_ITEMS) throw_status(s);
    std::u16string name = std::move(levels.back().name);
    levels.pop_back();
    HKEY parent = levels.empty() ? root.key : levels.back().key.get();
    if (LSTATUS d = wide_api().RegDeleteKeyExW(parent, name.c_str(), root.view, 0)) throw_status(d);
  }
  return 0;
}

VQRESULT delete_value(uint32_t root_code, const char16_t* path, const char16_t* name) {
  check_key_path(path);
  RegistryRoot root = registry_root(root_code);
  Key key;
  open_key(root, path, KEY_SET_VALUE, key);
  if (LSTATUS s = wide_api().RegDeleteValueW(key.get(), name)) throw_status(s);
  return 0;
}

}  // namespace
}  // namespace vq::core

VQRESULT VQRegistryGetValue(uint32_t root, const char16_t* key_path, const char16_t* value_name, uint32_t* type,
                            void* data, uint32_t* size) {
  return vq::core::guarded([&] { return vq::core::get_value(root, key_path, value_name, type, data, size); });
}

VQRESULT VQRegistrySetValue(uint32_t root, const char16_t* key_path, const char16_t* value_name, uint32_t type,
                            const void* data, uint32_t size) {
  return vq::core::guarded([&] { return vq::core::set_value(root, key_path, value_name, type, data, size); });
}

VQRESULT VQRegistryDeleteKey(uint32_t root, const char16_t* key_path) {
  return vq::core::guarded([&] { return vq::core::delete_key(root, key_path); });
}

VQRESULT VQRegistryDeleteValue(uint32_t root, const char16_t* key_path, const char16_t* value_name) {
  return vq::core::guarded([&] { return vq::core::delete_value(root, key_path, value_name); });
}
