#include "platform/win32/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/kordb_root.h"
#include "platform/win32/odbc_ini_view.h"
#include "platform/win32/sqlite_registry_store.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

// The rights a handle gets: generic rights mapped to the key's, view flags dropped.
REGSAM effective_access(REGSAM sam) {
  REGSAM access = sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE |
                          GENERIC_ALL | MAXIMUM_ALLOWED);
  if (sam & (GENERIC_READ | GENERIC_EXECUTE)) access |= KEY_READ;
  if (sam & GENERIC_WRITE) access |= KEY_WRITE;
  if (sam & (GENERIC_ALL | MAXIMUM_ALLOWED)) access |= KEY_ALL_ACCESS;
  return access;
}

// An open key: the store it was opened in (so it stays there when KORDB_ROOT changes),
// the key and the rights asked for. Immutable, so shared without a lock.
class OpenKey final : public KernelObject {
 public:
  OpenKey(std::shared_ptr<RegistryStore> s, KeyRef r, REGSAM a) : store(std::move(s)), ref(std::move(r)), access(a) {}
  const std::shared_ptr<RegistryStore> store;
  const KeyRef ref;
  const REGSAM access;
};

// One store per root folder, opened on first use (under the cache's lock: a first open
// is rare, and two threads must not open the same file twice). A few are kept, so that
// a process whose tests each make a root does not keep every file open; a store that
// open keys still use lives on with them. The store's file checks run at that open.
// Callers get it inside the view of unixODBC's files, which serves the ODBC keys.
constexpr size_t kCachedStores = 4;

struct CachedStore {
  std::string root;
  std::shared_ptr<SqliteRegistryStore> store;
  std::shared_ptr<OdbcIniRegistryStore> view;  // around `store`
};

struct StoreCache {
  std::mutex mutex;
  std::vector<CachedStore> stores;  // newest first; guarded by mutex
};

StoreCache& store_cache() {
  static StoreCache* cache = new StoreCache;  // never destroyed: keys may be used during exit
  return *cache;
}

LSTATUS current_store(std::shared_ptr<RegistryStore>& out) {
  std::string root = kordb_root();
  StoreCache& cache = store_cache();
  std::lock_guard lock(cache.mutex);
  auto& stores = cache.stores;
  for (size_t i = 0; i < stores.size(); ++i) {
    if (stores[i].root == root) {
      auto hit = stores.begin() + static_cast<ptrdiff_t>(i);
      std::rotate(stores.begin(), hit, hit + 1);
      out = stores.front().view;
      return ERROR_SUCCESS;
    }
  }
  std::shared_ptr<SqliteRegistryStore> store;
  std::string message;
  if (LSTATUS r = SqliteRegistryStore::open(root, store, message)) {
    std::fprintf(stderr, "vqwin registry: %s\n", message.c_str());
    return r;
  }
  if (stores.size() >= kCachedStores) stores.pop_back();
  auto view = std::make_shared<OdbcIniRegistryStore>(store);
  stores.insert(stores.begin(), CachedStore{std::move(root), std::move(store), view});
  out = std::move(view);
  return ERROR_SUCCESS;
}

const KeyRef& root_ref(Hive hive) {
  static const KeyRef roots[kHiveCount] = {RegistryStore::root(Hive::kClassesRoot),
                                           RegistryStore::root(Hive::kCurrentUser),
                                           RegistryStore::root(Hive::kLocalMachine)};
  return roots[static_cast<int>(hive)];
}

// The predefined keys are sign-extended 32-bit codes; the zero-extended form that a
// 32-bit root code cast to a pointer gives is taken too.
bool predefined_hive(HKEY key, Hive& hive) {
  auto value = reinterpret_cast<uintptr_t>(key);
  uint64_t high = static_cast<uint64_t>(value) >> 32;
  if (high != 0 && high != 0xFFFFFFFFu) return false;
  switch (static_cast<uint32_t>(value)) {
    case 0x80000000u:
      hive = Hive::kClassesRoot;
      return true;
    case 0x80000001u:
      hive = Hive::kCurrentUser;
      return true;
    case 0x80000002u:
      hive = Hive::kLocalMachine;
      return true;
    default:
      return false;
  }
}

struct Target {
  std::shared_ptr<RegistryStore> store;
  std::shared_ptr<OpenKey> object;  // null for a predefined key
  const KeyRef* ref = nullptr;
  REGSAM access = 0;
  bool predefined() const { return !object; }
};

LSTATUS resolve(HKEY key, Target& t) {
  Hive hive;
  if (predefined_hive(key, hive)) {
    if (LSTATUS r = current_store(t.store)) return r;
    t.ref = &root_ref(hive);
    t.access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  t.object = HandleTable::instance().get<OpenKey>(reinterpret_cast<HANDLE>(key));
  if (!t.object) return ERROR_INVALID_HANDLE;
  t.store = t.object->store;
  t.ref = &t.object->ref;
  t.access = t.object->access;
  return ERROR_SUCCESS;
}

using Names = std::vector<std::u16string_view>;

// Reused per thread: the hot open path then allocates nothing for the split.
Names& names_buffer() {
  thread_local Names names;
  names.clear();
  return names;
}

// Splits a subkey path at "\". As on Windows a leading "\" is refused
// (ERROR_BAD_PATHNAME) and one trailing "\" is ignored; an empty name inside is
// refused too, and a name over 255 units is ERROR_INVALID_PARAMETER.
LSTATUS split_key_path(const WCHAR* path, Names& names) {
  std::u16string_view p = wide_view(path);
  if (p.empty()) return ERROR_SUCCESS;
  if (p.front() == u'\\') return ERROR_BAD_PATHNAME;
  if (p.back() == u'\\') p.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    size_t end = p.find(u'\\', start);
    std::u16string_view name = p.substr(start, end == std::u16string_view::npos ? p.npos : end - start);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (name.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    names.push_back(name);
    if (end == std::u16string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

LSTATUS value_name(const WCHAR* name, std::u16string_view& out) {
  out = wide_view(name);
  return out.size() > kMaxValueName ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

LSTATUS new_handle(std::shared_ptr<RegistryStore> store, KeyRef ref, REGSAM sam, HKEY& out) {
  auto object = std::make_shared<OpenKey>(std::move(store), std::move(ref), effective_access(sam));
  HANDLE h = HandleTable::instance().insert(std::move(object));
  if (!h) return ERROR_NOT_ENOUGH_MEMORY;
  out = reinterpret_cast<HKEY>(h);
  return ERROR_SUCCESS;
}

// The caller's text with the terminators it lacks: one zero unit ending REG_SZ and
// REG_EXPAND_SZ, two ending a REG_MULTI_SZ list (a lone zero unit is the empty list).
// An odd last byte is completed to a unit. False when the data is complete as given.
bool complete_text(DWORD type, const BYTE* data, DWORD size, std::vector<BYTE>& out) {
  size_t n = (size + 1) / 2;
  auto unit = [&](size_t i) -> unsigned {
    unsigned high = 2 * i + 1 < size ? data[2 * i + 1] : 0;
    return data[2 * i] | high << 8;
  };
  size_t add;
  if (type == REG_MULTI_SZ) {
    if ((n == 1 && unit(0) == 0) || (n >= 2 && unit(n - 1) == 0 && unit(n - 2) == 0)) {
      add = 0;
    } else if (n == 0 || unit(n - 1) == 0) {
      add = 1;
    } else {
      add = 2;
    }
  } else {
    add = n >= 1 && unit(n - 1) == 0 ? 0 : 1;
  }
  if (add == 0 && size % 2 == 0) return false;
  out.assign(data, data + size);
  if (size % 2) out.push_back(0);
  out.resize(out.size() + 2 * add, 0);
  return true;
}

LSTATUS create_key(HKEY key, LPCWSTR sub, REGSAM sam, PHKEY out, LPDWORD disposition) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  if (!sub) return ERROR_INVALID_PARAMETER;
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  Names& names = names_buffer();
  if (LSTATUS r = split_key_path(sub, names)) return r;
  KeyRef ref;
  bool created = false;
  LSTATUS r;
  if (names.empty()) {
    r = t.store->open_key(*t.ref, names, ref);
  } else if (!t.predefined() && !(t.access & KEY_CREATE_SUB_KEY)) {
    // Without the right to make subkeys the call can still open an existing one.
    r = t.store->open_key(*t.ref, names, ref);
    if (r == ERROR_FILE_NOT_FOUND) r = ERROR_ACCESS_DENIED;
  } else {
    r = t.store->create_key(*t.ref, names, ref, created);
  }
  if (r) return r;
  if (LSTATUS h = new_handle(t.store, std::move(ref), sam, *out)) return h;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS open_key(HKEY key, LPCWSTR sub, REGSAM sam, PHKEY out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  Names& names = names_buffer();
  if (LSTATUS r = split_key_path(sub, names)) return r;
  KeyRef ref;
  if (LSTATUS r = t.store->open_key(*t.ref, names, ref)) return r;
  return new_handle(t.store, std::move(ref), sam, *out);
}

LSTATUS close_key(HKEY key) {
  Hive hive;
  if (predefined_hive(key, hive)) return ERROR_SUCCESS;
  auto& table = HandleTable::instance();
  if (!table.get<OpenKey>(reinterpret_cast<HANDLE>(key))) return ERROR_INVALID_HANDLE;
  return table.close(reinterpret_cast<HANDLE>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS query_value(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string_view n;
  if (LSTATUS r = value_name(name, n)) return r;
  DWORD capacity = data ? *size : 0;
  DWORD stored = 0, stored_type = 0;
  if (LSTATUS r = t.store->query_value(*t.ref, n, &stored_type, data, capacity, stored)) return r;
  if (type) *type = stored_type;
  if (size) {
    *size = stored;
    if (data && stored > capacity) return ERROR_MORE_DATA;
  }
  return ERROR_SUCCESS;
}

LSTATUS set_value(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string_view n;
  if (LSTATUS r = value_name(name, n)) return r;
  // Core type 5 is "list of texts", so a stored REG_DWORD_BIG_ENDIAN could not be told
  // from a REG_MULTI_SZ by the core's callers.
  if (type == REG_DWORD_BIG_ENDIAN) return ERROR_INVALID_PARAMETER;
  if (!data && size) return ERROR_NOACCESS;  // a null buffer with a size
  std::vector<BYTE> completed;
  if (is_text_type(type) && complete_text(type, data, size, completed)) {
    return t.store->set_value(*t.ref, n, type, completed.data(), static_cast<DWORD>(completed.size()));
  }
  return t.store->set_value(*t.ref, n, type, data, size);
}

LSTATUS enum_key(HKEY key, DWORD index, LPWSTR name, LPDWORD cch, LPDWORD reserved, LPWSTR cls, LPDWORD cch_cls,
                 FILETIME* last_write) {
  if (!name || !cch || reserved || (cls && !cch_cls)) return ERROR_INVALID_PARAMETER;
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  if (!(t.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  std::u16string found;
  uint64_t ticks = 0;
  if (LSTATUS r = t.store->enum_key(*t.ref, index, found, ticks)) return r;
  if (found.size() >= *cch) return ERROR_MORE_DATA;
  if (cls && *cch_cls < 1) return ERROR_MORE_DATA;
  std::copy(found.begin(), found.end(), name);
  name[found.size()] = 0;
  *cch = static_cast<DWORD>(found.size());
  if (cls) cls[0] = 0;  // class names are not kept
  if (cch_cls) *cch_cls = 0;
  if (last_write) *last_write = filetime_of(ticks);
  return ERROR_SUCCESS;
}

LSTATUS enum_value(HKEY key, DWORD index, LPWSTR name, LPDWORD cch, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
  if (!name || !cch || reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string found;
  DWORD found_type = 0;
  std::vector<BYTE> bytes;
  if (LSTATUS r = t.store->enum_value(*t.ref, index, found, found_type, bytes)) return r;
  LSTATUS status = ERROR_SUCCESS;
  if (found.size() >= *cch) {
    status = ERROR_MORE_DATA;
  } else {
    std::copy(found.begin(), found.end(), name);
    name[found.size()] = 0;
    *cch = static_cast<DWORD>(found.size());
  }
  if (type) *type = found_type;
  if (size) {
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (data && needed > *size) {
      status = ERROR_MORE_DATA;
    } else if (data && status == ERROR_SUCCESS && needed) {
      std::memcpy(data, bytes.data(), needed);
    }
    *size = needed;
  }
  return status;
}

LSTATUS query_info(HKEY key, LPWSTR cls, LPDWORD cch_cls, LPDWORD reserved, LPDWORD subkeys, LPDWORD max_subkey,
                   LPDWORD max_class, LPDWORD values, LPDWORD max_value_name, LPDWORD max_value, LPDWORD security,
                   FILETIME* last_write) {
  if (reserved || (cls && !cch_cls)) return ERROR_INVALID_PARAMETER;
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  KeyInfo info;
  if (LSTATUS r = t.store->key_info(*t.ref, info)) return r;
  if (subkeys) *subkeys = info.subkeys;
  if (max_subkey) *max_subkey = info.max_subkey_name;
  if (max_class) *max_class = 0;
  if (values) *values = info.values;
  if (max_value_name) *max_value_name = info.max_value_name;
  if (max_value) *max_value = info.max_value_data;
  if (security) *security = 0;
  if (last_write) *last_write = filetime_of(info.last_write);
  if (cls) {
    if (*cch_cls < 1) return ERROR_MORE_DATA;
    cls[0] = 0;
  }
  if (cch_cls) *cch_cls = 0;
  return ERROR_SUCCESS;
}

LSTATUS delete_key(HKEY key, LPCWSTR sub) {
  if (!sub) return ERROR_INVALID_PARAMETER;
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  Names& names = names_buffer();
  if (LSTATUS r = split_key_path(sub, names)) return r;
  if (names.empty()) {
    // An empty name deletes the key of the handle itself.
    if (t.predefined()) return ERROR_ACCESS_DENIED;
    return t.store->delete_key(*t.ref);
  }
  KeyRef target;
  if (LSTATUS r = t.store->open_key(*t.ref, names, target)) return r;
  LSTATUS r = t.store->delete_key(target);
  return r == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : r;  // gone in between
}

LSTATUS delete_value(HKEY key, LPCWSTR name) {
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string_view n;
  if (LSTATUS r = value_name(name, n)) return r;
  return t.store->delete_value(*t.ref, n);
}

// A null subkey empties the key of the handle (values and subkeys) and keeps it; a
// named one, or "", goes with everything below it.
LSTATUS delete_tree(HKEY key, LPCWSTR sub) {
  Target t;
  if (LSTATUS r = resolve(key, t)) return r;
  if (!sub) return t.store->delete_tree(*t.ref, true);
  Names& names = names_buffer();
  if (LSTATUS r = split_key_path(sub, names)) return r;
  if (names.empty()) {
    if (t.predefined()) return ERROR_ACCESS_DENIED;
    return t.store->delete_tree(*t.ref, false);
  }
  KeyRef target;
  if (LSTATUS r = t.store->open_key(*t.ref, names, target)) return r;
  LSTATUS r = t.store->delete_tree(target, false);
  return r == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : r;
}

// The stores are taken out of the cache's lock first: a checkpoint may wait long.
LSTATUS checkpoint_all() {
  std::vector<std::shared_ptr<SqliteRegistryStore>> open;
  {
    StoreCache& cache = store_cache();
    std::lock_guard lock(cache.mutex);
    for (auto& entry : cache.stores) open.push_back(entry.store);
  }
  LSTATUS first = ERROR_SUCCESS;
  for (auto& store : open) {
    LSTATUS r = store->checkpoint();
    if (!first) first = r;
  }
  return first;
}

}  // namespace

LSTATUS registry_transaction(const std::function<LSTATUS()>& body) {
  std::shared_ptr<RegistryStore> store;
  if (LSTATUS r = current_store(store)) return r;
  return store->transact(body);
}

}  // namespace vqwin

using namespace vqwin;

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
  return status_barrier([&] { return create_key(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition); });
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return status_barrier([&] { return open_key(hKey, lpSubKey, samDesired, phkResult); });
}

LSTATUS RegCloseKey(HKEY hKey) {
  return status_barrier([&] { return close_key(hKey); });
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  return status_barrier([&] { return query_value(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  return status_barrier([&] { return set_value(hKey, lpValueName, dwType, lpData, cbData); });
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                      LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  return status_barrier(
      [&] { return enum_key(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime); });
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return status_barrier([&] {
    return enum_value(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
  });
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime) {
  return status_barrier([&] {
    return query_info(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues,
                      lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
  });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  return status_barrier([&] { return delete_key(hKey, lpSubKey); });
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM, DWORD) {
  return status_barrier([&] { return delete_key(hKey, lpSubKey); });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return status_barrier([&] { return delete_value(hKey, lpValueName); });
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return status_barrier([&] { return delete_tree(hKey, lpSubKey); });
}

LSTATUS checkpointRegistry() {
  return status_barrier([] { return checkpoint_all(); });
}
