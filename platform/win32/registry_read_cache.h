// RegistryReadCache: what this process last read of a registry store, kept while no
// process has written to the store since, so that hot reads (a library reading its
// switches at every call) cost no SQLite read transaction.
//
// The processes share two change counters in <store file>-gen: a write adds one to
// `begun` once it holds the store's write lock, and one to `ended` when it commits or
// rolls back. Equal counters that did not move across a read mean that no write came in
// between; a writer that died between its two steps leaves them apart for good, and
// every read then goes to the file, as without the cache. Not thread-safe: the store's
// lock guards it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/win32/registry_store.h"

namespace vqwin {

class RegistryReadCache {
 public:
  struct Value {
    DWORD type;
    std::string data;
  };

  // Maps the counters of `store_file` ("<store_file>-gen", made 0600 when missing).
  // None when they cannot be made or mapped: the store then reads the file every time.
  static std::unique_ptr<RegistryReadCache> open(const std::string& store_file);

  ~RegistryReadCache();
  RegistryReadCache(const RegistryReadCache&) = delete;
  RegistryReadCache& operator=(const RegistryReadCache&) = delete;

  // Around every write transaction of this process, once it holds the write lock.
  void write_begun();
  void write_ended();

  // Before a lookup: true when answers may be taken from the cache and put into it;
  // empties it first when another write came since. False while a write is under way.
  bool begin_read();
  // After a read from the file: true when no write began since begin_read, so that
  // what was read may be kept.
  bool still_quiet() const;

  // (hive, path) -> the key's id, or none for a key that does not exist.
  std::optional<std::optional<KeyId>> key(const std::string& hive_and_path) const;
  void keep_key(const std::string& hive_and_path, std::optional<KeyId> id);
  // Key id -> whether the key still exists.
  std::optional<bool> live(KeyId id) const;
  void keep_live(KeyId id, bool exists);
  // (key id, folded name) -> the value, or none for a value that does not exist.
  const std::optional<Value>* value(const std::string& id_and_name) const;
  void keep_value(const std::string& id_and_name, std::optional<Value> value);

 private:
  struct Counters {
    std::atomic<uint64_t> begun;
    std::atomic<uint64_t> ended;
  };
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "the counters are shared between processes");

  explicit RegistryReadCache(Counters* counters) : counters_(counters) {}
  // The counters' common value, or none while a write is under way.
  std::optional<uint64_t> quiet() const;
  void clear();
  // Bounds a long-lived process's memory: past this many entries all go.
  void make_room();

  Counters* counters_;  // shared mapping of the -gen file
  std::optional<uint64_t> cached_at_;
  std::unordered_map<std::string, std::optional<KeyId>> keys_;
  std::unordered_map<KeyId, bool> live_;
  std::unordered_map<std::string, std::optional<Value>> values_;
};

}  // namespace vqwin
