/*
 * Carries the kernel side's registry calls to a store, with each key taken as one of the
 * local-machine hive. A call turns the id-and-path key into the store's reference, splits a
 * backslash path into names where there is one, and hands the store's status back as a plain
 * number. A key filled in by Open or Create, or given by Root, is what the other calls take as
 * their key or base. Copy walks the whole tree into a fresh memory store.
 */
#include "platform/ksim/system/registry_backend.h"

#include <cstring>
#include <functional>

#include "platform/win32/memory_registry_store.h"
#include "platform/win32/registry_store.h"

namespace ksim {

namespace {

vqwin::KeyRef RefOf(const RegistryKey& key) { return vqwin::KeyRef{vqwin::Hive::kLocalMachine, key.id, key.path}; }

// The hive is dropped here and RefOf puts local machine back, so only references from that hive
// may pass through.
RegistryKey KeyOf(const vqwin::KeyRef& ref) { return RegistryKey{ref.id, ref.path}; }

// The views point into `path`, whose characters must outlive them. u"\\A\\\\B\\" gives A and B; an
// empty path gives no names.
std::vector<std::u16string_view> Split(std::u16string_view path) {
  std::vector<std::u16string_view> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

RegistryBackend::RegistryBackend(std::shared_ptr<vqwin::RegistryStore> store)
    : store_(store ? std::move(store) : std::make_shared<vqwin::MemoryRegistryStore>()) {}

RegistryBackend::~RegistryBackend() = default;

RegistryKey RegistryBackend::Root() { return KeyOf(vqwin::RegistryStore::root(vqwin::Hive::kLocalMachine)); }

uint32_t RegistryBackend::Open(const RegistryKey& base, std::u16string_view path, RegistryKey& out) {
  const std::vector<std::u16string_view> names = Split(path);
  vqwin::KeyRef ref;
  const LSTATUS status = store_->open_key(RefOf(base), names, ref);
  // `out` is written only on success, so after a failure the caller still has the key it held
  // before.
  if (status == ERROR_SUCCESS) out = KeyOf(ref);
  return static_cast<uint32_t>(status);
}

uint32_t RegistryBackend::Create(const RegistryKey& base, std::u16string_view path, RegistryKey& out,
                                 bool& created) {
  const std::vector<std::u16string_view> names = Split(path);
  vqwin::KeyRef ref;
  const LSTATUS status = store_->create_key(RefOf(base), names, ref, created);
  if (status == ERROR_SUCCESS) out = KeyOf(ref);
  return static_cast<uint32_t>(status);
}

uint32_t RegistryBackend::Query(const RegistryKey& key, std::u16string_view name, uint32_t& type,
                                std::vector<uint8_t>& data) {
  const vqwin::KeyRef ref = RefOf(key);
  // Most values are small: one read usually does.
  constexpr size_t kFirstGuess = 256;
  // A vector that comes in larger keeps its size, so a caller that reuses one big buffer avoids
  // the second read.
  if (data.size() < kFirstGuess) data.resize(kFirstGuess);
  for (;;) {
    DWORD size = 0;
    DWORD found_type = 0;
    LSTATUS status = store_->query_value(ref, name, &found_type, data.data(), static_cast<DWORD>(data.size()), size);
    if (status == ERROR_SUCCESS && size <= data.size()) {
      data.resize(size);
      type = found_type;
      return ERROR_SUCCESS;
    }
    // After a failure `type` is untouched and `data` keeps its working size, so callers must look
    // at the status before either.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return static_cast<uint32_t>(status);
    // A 1000-byte value fails to fit the first 256 bytes, the buffer grows to the reported 1000,
    // and the next pass reads it. The loop is needed because a writer may enlarge the value
    // between two reads.
    data.resize(size);  // the value grew or the buffer was short: read again
  }
}

uint32_t RegistryBackend::Set(const RegistryKey& key, std::u16string_view name, uint32_t type, const uint8_t* data,
                              uint32_t size) {
  return static_cast<uint32_t>(store_->set_value(RefOf(key), name, type, data, size));
}

uint32_t RegistryBackend::EnumKey(const RegistryKey& key, uint32_t index, std::u16string& name) {
  uint64_t last_write = 0;
  return static_cast<uint32_t>(store_->enum_key(RefOf(key), index, name, last_write));
}

std::vector<std::u16string> RegistryStrings(const std::vector<uint8_t>& data) {
  // Halving rounds down, so an odd last byte is dropped: 7 bytes give 3 units.
  std::u16string units(data.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
  std::vector<std::u16string> strings;
  size_t start = 0;
  while (start < units.size()) {
    size_t end = units.find(u'\0', start);
    if (end == std::u16string::npos) end = units.size();
    if (end == start) break;
    strings.push_back(units.substr(start, end - start));
    start = end + 1;
  }
  return strings;
}

std::shared_ptr<vqwin::RegistryStore> RegistryBackend::Copy() const {
  vqwin::RegistryStore& source = *store_;
  auto copy = std::make_shared<vqwin::MemoryRegistryStore>();
  // The walk calls itself, so it needs a named std::function type; a lambda held by `auto` could
  // not refer to itself here.
  std::function<void(const vqwin::KeyRef&, const vqwin::KeyRef&)> walk = [&](const vqwin::KeyRef& from,
                                                                              const vqwin::KeyRef& to) {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    for (DWORD index = 0; source.enum_value(from, index, name, type, data) == ERROR_SUCCESS; ++index) {
      copy->set_value(to, name, type, data.data(), static_cast<DWORD>(data.size()));
    }
    uint64_t last_write = 0;
    for (DWORD index = 0; source.enum_key(from, index, name, last_write) == ERROR_SUCCESS; ++index) {
      // This is a view of `name`, which the next enum_key overwrites, so it serves only within
      // this pass. The recursive call has a `name` of its own.
      const std::u16string_view names[] = {name};
      vqwin::KeyRef child;
      vqwin::KeyRef made;
      bool created = false;
      // A subkey that cannot be opened, such as one deleted since it was listed, is left out with
      // all below it, and the walk goes on with its siblings.
      if (source.open_key(from, names, child) != ERROR_SUCCESS) continue;
      if (copy->create_key(to, names, made, created) != ERROR_SUCCESS) continue;
      walk(child, made);
    }
  };
  const vqwin::KeyRef root = vqwin::RegistryStore::root(vqwin::Hive::kLocalMachine);
  // A root reference depends on the hive and not on a store, so the same one names the top of both
  // trees.
  walk(root, root);
  return copy;
}

}  // namespace ksim
