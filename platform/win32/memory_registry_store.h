// MemoryRegistryStore: the in-memory twin of SqliteRegistryStore, for unit tests.
//
// Same answers as the SQLite store for every call (one typed test suite checks both);
// nothing is kept after the object goes. Thread-safe (one lock over all state, held by
// transact() for the whole body); no call blocks beyond that lock.
#pragma once

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/win32/registry_store.h"

namespace vqwin {

class MemoryRegistryStore final : public RegistryStore {
 public:
  MemoryRegistryStore();

  VQWIN_REGISTRY_STORE_OVERRIDES

 private:
  struct Value {
    std::u16string fold;
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  struct Node {
    Hive hive = Hive::kLocalMachine;
    KeyId parent = 0;
    std::u16string name;
    std::u16string path;
    uint64_t last_write = 0;
    std::map<std::u16string, KeyId> children;  // by folded name, so in enumeration order
    std::vector<Value> values;                 // in the order they were made
  };

  Node* node(KeyId id);  // null when deleted; callers hold mutex_
  void erase_below(Node& n);

  // Recursive: the calls of a transact() body come back in on the same thread.
  std::recursive_mutex mutex_;
  std::unordered_map<KeyId, Node> nodes_;  // guarded by mutex_
  // Not rolled back by transact(), so an id is never handed out twice.
  KeyId next_id_ = kHiveCount + 1;         // guarded by mutex_
};

}  // namespace vqwin
