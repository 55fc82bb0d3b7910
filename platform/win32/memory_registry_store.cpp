/*
 * Keeps a registry tree in memory as a table of nodes by key id, where a node holds its values and
 * the ids of its children under their folded names. Calls lock the mutex, find the node for the
 * given id and answer ERROR_KEY_DELETED when it is gone. Creating and deleting change both the
 * node table and the parent's child list, and the two must agree, because walks follow child ids
 * without checking them. transact puts a copy of the table back when its body fails.
 */
#include "platform/win32/memory_registry_store.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace vqwin {

// Roots are given no parent here, and the delete calls take parent 0 to mean a root. No key may
// therefore have the id 0, or its children would pass for roots.
MemoryRegistryStore::MemoryRegistryStore() {
  for (int h = 0; h < kHiveCount; ++h) {
    Node root;
    root.hive = static_cast<Hive>(h);
    nodes_.emplace(RegistryStore::root(root.hive).id, std::move(root));
  }
}

// The caller must hold the mutex; the pointer is good until that node is erased or the table is
// replaced.
MemoryRegistryStore::Node* MemoryRegistryStore::node(KeyId id) {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Matches one folded name per level. With no names the base itself is opened; `out` is written on
// success only.
LSTATUS MemoryRegistryStore::open_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out) {
  std::lock_guard lock(mutex_);
  Node* n = node(base.id);
  if (!n) return ERROR_KEY_DELETED;
  KeyId id = base.id;
  for (std::u16string_view name : names) {
    auto it = n->children.find(fold_name(name));
    if (it == n->children.end()) return ERROR_FILE_NOT_FOUND;
    id = it->second;
    n = node(id);
  }
  out = KeyRef{base.hive, id, n->path};
  return ERROR_SUCCESS;
}

// `created` speaks for the last name: if A exists and B does not, opening A, B ends with true.
LSTATUS MemoryRegistryStore::create_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out,
                                        bool& created) {
  std::lock_guard lock(mutex_);
  created = false;
  Node* n = node(base.id);
  if (!n) return ERROR_KEY_DELETED;
  KeyId id = base.id;
  for (std::u16string_view name : names) {
    std::u16string fold = fold_name(name);
    auto it = n->children.find(fold);
    if (it != n->children.end()) {
      id = it->second;
      n = node(id);
      created = false;
      continue;
    }
    Node child;
    child.hive = base.hive;
    child.parent = id;
    child.name = std::u16string(name);
    // A root's path is empty, so a key directly below it gets no leading backslash.
    child.path = n->path.empty() ? fold : n->path + u"\\" + fold;
    child.last_write = filetime_now();
    // Ids are not handed out again, even after transact rolls back, so a stale reference finds no
    // node instead of another key.
    KeyId child_id = next_id_++;
    n->children.emplace(std::move(fold), child_id);
    n->last_write = child.last_write;
    id = child_id;
    n = &nodes_.emplace(child_id, std::move(child)).first->second;
    created = true;
  }
  out = KeyRef{base.hive, id, n->path};
  return ERROR_SUCCESS;
}

// Goes depth first, as a child's own list is needed before its node is erased. `n` itself stays;
// the caller unlinks it.
void MemoryRegistryStore::erase_below(Node& n) {
  for (auto& [fold, id] : n.children) {
    if (Node* child = node(id)) erase_below(*child);
    nodes_.erase(id);
  }
  n.children.clear();
}

LSTATUS MemoryRegistryStore::delete_key(const KeyRef& key) {
  std::lock_guard lock(mutex_);
  Node* n = node(key.id);
  if (!n) return ERROR_KEY_DELETED;
  if (n->parent == 0 || !n->children.empty()) return ERROR_ACCESS_DENIED;
  Node* parent = node(n->parent);
  // Unlinking comes before the erase below, which destroys the name `n` points to.
  parent->children.erase(fold_name(n->name));
  parent->last_write = filetime_now();
  nodes_.erase(key.id);
  return ERROR_SUCCESS;
}

LSTATUS MemoryRegistryStore::delete_tree(const KeyRef& key, bool keep_key) {
  std::lock_guard lock(mutex_);
  Node* n = node(key.id);
  if (!n) return ERROR_KEY_DELETED;
  // Checked before anything is erased, so a refused call leaves the root's contents whole.
  if (!keep_key && n->parent == 0) return ERROR_ACCESS_DENIED;
  erase_below(*n);
  n->values.clear();
  n->last_write = filetime_now();
  if (!keep_key) {
    Node* parent = node(n->parent);
    parent->children.erase(fold_name(n->name));
    parent->last_write = n->last_write;
    nodes_.erase(key.id);
  }
  return ERROR_SUCCESS;
}

// Succeeds even when the data does not fit: a 10-byte value with capacity 4 sets size to 10 and
// copies nothing. The caller must compare size with capacity.
LSTATUS MemoryRegistryStore::query_value(const KeyRef& key, std::u16string_view name, DWORD* type, BYTE* data,
                                         DWORD capacity, DWORD& size) {
  std::lock_guard lock(mutex_);
  Node* n = node(key.id);
  if (!n) return ERROR_KEY_DELETED;
  std::u16string fold = fold_name(name);
  for (const Value& v : n->values) {
    if (v.fold != fold) continue;
    size = static_cast<DWORD>(v.data.size());
    if (type) *type = v.type;
    if (data && size <= capacity && size) std::memcpy(data, v.data.data(), size);
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS MemoryRegistryStore::set_value(const KeyRef& key, std::u16string_view name, DWORD type, const BYTE* data,
                                       DWORD size) {
  std::lock_guard lock(mutex_);
  Node* n = node(key.id);
  if (!n) return ERROR_KEY_DELETED;
  std::u16string fold = fold_name(name);
  // Null data stores an empty value, whatever size says.
  std::vector<BYTE> bytes(data, data + (data ? size : 0));
  n->last_write = filetime_now();
  for (Value& v : n->values) {
    if (v.fold == fold) {
      // Replacing keeps the value's place and the spelling it was first given.
      v.type = type;
      v.data = std::move(bytes);
      return ERROR_SUCCESS;
    }
  }
  n->values.push_back(Value{std::move(fold), std::u16string(name), type, std::move(bytes)});
  return ERROR_SUCCESS;
}

// Later values move down by one, so a caller that deletes while counting up with enum_value skips
// entries.
LSTATUS MemoryRegistryStore::delete_value(const KeyRef& key, std::u16string_view name) {
  std::lock_guard lock(mutex_);
  Node* n = node(key.id);
  if (!n) return ERROR_KEY_DELETED;
  std::u16string fold = fold_name(name);
  auto it = std::find_if(n->values.begin(), n->values.end(), [&](const Value& v) { return v.fold == fold; });
  if (it == n->values.end()) return ERROR_FILE_NOT_FOUND;
  n->values.erase(it);
  n->last_write = filetime_now();
  return ERROR_SUCCESS;
}

LSTATUS MemoryRegistryStore::enum_key(const KeyRef& key, DWORD index, std::u16string& name, uint64_t& last_write) {
  std::lock_guard lock(mutex_);
  Node* n = node(key.id);
  if (!n) return ERROR_KEY_DELETED;
  if (index >= n->children.size()) return ERROR_NO_MORE_ITEMS;
  const Node* child = node(std::next(n->children.begin(), index)->second);
  name = child->name;
  last_write = child->last_write;
  return ERROR_SUCCESS;
}

LSTATUS MemoryRegistryStore::enum_value(const KeyRef& key, DWORD index, std::u16string& name, DWORD& type,
                                        std::vector<BYTE>& data) {
  std::lock_guard lock(mutex_);
  Node* n = node(key.id);
  if (!n) return ERROR_KEY_DELETED;
  if (index >= n->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = n->values[index];
  name = v.name;
  type = v.type;
  data = v.data;
  return ERROR_SUCCESS;
}

LSTATUS MemoryRegistryStore::key_info(const KeyRef& key, KeyInfo& info) {
  std::lock_guard lock(mutex_);
  Node* n = node(key.id);
  if (!n) return ERROR_KEY_DELETED;
  // Starts from a fresh record, so the maxima do not carry over from an earlier call.
  info = KeyInfo{};
  info.subkeys = static_cast<DWORD>(n->children.size());
  for (const auto& [fold, id] : n->children) {
    info.max_subkey_name = std::max(info.max_subkey_name, static_cast<DWORD>(fold.size()));
  }
  info.values = static_cast<DWORD>(n->values.size());
  for (const Value& v : n->values) {
    info.max_value_name = std::max(info.max_value_name, static_cast<DWORD>(v.name.size()));
    info.max_value_data = std::max(info.max_value_data, static_cast<DWORD>(v.data.size()));
  }
  info.last_write = n->last_write;
  return ERROR_SUCCESS;
}

// Copies the whole table first and holds the mutex throughout, so other threads see either the old
// state or the finished one. A body that calls this store locks the mutex again on the same
// thread, which needs a recursive mutex.
LSTATUS MemoryRegistryStore::transact(const std::function<LSTATUS()>& body) {
  std::lock_guard lock(mutex_);
  auto saved = nodes_;
  LSTATUS r;
  try {
    r = body();
  } catch (...) {
    nodes_ = std::move(saved);
    throw;
  }
  if (r) nodes_ = std::move(saved);
  return r;
}

}  // namespace vqwin
