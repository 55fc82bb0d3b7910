// RegistryStore: where the stand-in registry keeps its keys and values.
//
// Three hives (classes root, current user, local machine), each a tree of keys with
// typed values. Key and value names compare with ASCII case folding and keep the case
// they were first written with; the default value has the empty name. A key is named by
// a KeyRef: its hive, its id (never reused, so a handle to a deleted key can tell) and
// its folded path. Every call answers a Windows error number (ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND, ERROR_KEY_DELETED for a key that is gone, ...), never throws
// except std::bad_alloc.
//
// Two backends: SqliteRegistryStore (the real one, shared by processes) and
// MemoryRegistryStore (its twin for unit tests). One typed test suite runs both.
// Implementations are thread-safe; the SQLite one may block while another process
// writes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/file_time.h"
#include "platform/win32/win_types.h"

namespace vqwin {

enum class Hive : uint8_t { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2 };
constexpr int kHiveCount = 3;

using KeyId = int64_t;

struct KeyRef {
  Hive hive = Hive::kLocalMachine;
  KeyId id = 0;
  // Folded names of the key and its ancestors below the hive, joined by "\"; empty for
  // the hive's own root key.
  std::u16string path;
};

struct KeyInfo {
  DWORD subkeys = 0;
  DWORD max_subkey_name = 0;  // units, without terminator
  DWORD values = 0;
  DWORD max_value_name = 0;  // units, without terminator
  DWORD max_value_data = 0;  // bytes
  uint64_t last_write = 0;   // FILETIME ticks
};

// Names fold to ASCII upper case: subkeys enumerate in that order, as Windows lists them.
inline void append_folded(std::u16string& out, std::u16string_view name) {
  for (char16_t c : name) out += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}
inline std::u16string fold_name(std::u16string_view name) {
  std::u16string out;
  out.reserve(name.size());
  append_folded(out, name);
  return out;
}

// Current time as FILETIME ticks.
inline uint64_t filetime_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ticks_of(filetime_of(ts));
}

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  // The root key of a hive: it always exists and cannot be deleted.
  static KeyRef root(Hive hive) { return KeyRef{hive, static_cast<KeyId>(hive) + 1, {}}; }
  static bool is_root(const KeyRef& key) { return key.path.empty(); }

  // The key reached from `base` through `names` (each non-empty, without "\"). An empty
  // list names `base` itself. ERROR_FILE_NOT_FOUND, or ERROR_KEY_DELETED when `base` is gone.
  virtual LSTATUS open_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out) = 0;

  // As open_key, creating the missing keys on the way (atomically). `created` tells
  // whether the last key was made by this call.
  virtual LSTATUS create_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out,
                             bool& created) = 0;

  // Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some, or is a root).
  virtual LSTATUS delete_key(const KeyRef& key) = 0;

  // Deletes everything below `key` and its values; also the key itself unless `keep_key`
  // (a root is only ever emptied: ERROR_ACCESS_DENIED otherwise).
  virtual LSTATUS delete_tree(const KeyRef& key, bool keep_key) = 0;

  // Finds a value: `size` gets its byte count, `type` (when not null) its type, and the
  // bytes are copied to `data` when it is not null and `size <= capacity`.
  virtual LSTATUS query_value(const KeyRef& key, std::u16string_view name, DWORD* type, BYTE* data, DWORD capacity,
                              DWORD& size) = 0;

  // Stores the bytes as given; overwriting keeps the value's name and place in the order.
  virtual LSTATUS set_value(const KeyRef& key, std::u16string_view name, DWORD type, const BYTE* data,
                            DWORD size) = 0;

  virtual LSTATUS delete_value(const KeyRef& key, std::u16string_view name) = 0;

  // The index-th subkey in folded-name order, or the index-th value in the order the
  // values were made; ERROR_NO_MORE_ITEMS past the end.
  virtual LSTATUS enum_key(const KeyRef& key, DWORD index, std::u16string& name, uint64_t& last_write) = 0;
  virtual LSTATUS enum_value(const KeyRef& key, DWORD index, std::u16string& name, DWORD& type,
                             std::vector<BYTE>& data) = 0;

  virtual LSTATUS key_info(const KeyRef& key, KeyInfo& info) = 0;

  // Runs `body` as one transaction of this store and returns its answer: every change
  // the body makes here is kept when it answers ERROR_SUCCESS and none is kept
  // otherwise (nor when it throws). The body's own calls on this thread go through;
  // other threads' calls wait until it ends. A body may itself call transact. Handles
  // to keys the body made must not outlive a body that fails.
  virtual LSTATUS transact(const std::function<LSTATUS()>& body) = 0;
};

// The overrides of every backend, declared here once beside the interface they
// implement: a backend's class body names this instead of repeating the list.
#define VQWIN_REGISTRY_STORE_OVERRIDES                                                                           \
  LSTATUS open_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out) override;         \
  LSTATUS create_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out, bool& created) \
      override;                                                                                                  \
  LSTATUS delete_key(const KeyRef& key) override;                                                                \
  LSTATUS delete_tree(const KeyRef& key, bool keep_key) override;                                                \
  LSTATUS query_value(const KeyRef& key, std::u16string_view name, DWORD* type, BYTE* data, DWORD capacity,      \
                      DWORD& size) override;                                                                     \
  LSTATUS set_value(const KeyRef& key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size)       \
      override;                                                                                                  \
  LSTATUS delete_value(const KeyRef& key, std::u16string_view name) override;                                    \
  LSTATUS enum_key(const KeyRef& key, DWORD index, std::u16string& name, uint64_t& last_write) override;        \
  LSTATUS enum_value(const KeyRef& key, DWORD index, std::u16string& name, DWORD& type, std::vector<BYTE>& data) \
      override;                                                                                                  \
  LSTATUS key_info(const KeyRef& key, KeyInfo& info) override;                                                   \
  LSTATUS transact(const std::function<LSTATUS()>& body) override;

}  // namespace vqwin
