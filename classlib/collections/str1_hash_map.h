// vq::Str1HashMap<T>: a light, non-counted hash map keyed by vq::Str1 (compared
// case-sensitively), with a cursor for walking it. Used as
// Str1HashMap<vq::Reference<vq::ComObject>> (the map holds one reference per value)
// and Str1HashMap<void*> (values neither owned nor freed).
//
// Owned by whoever creates it; deleted through its virtual destructor, which frees
// every node. A modification stamp ends every cursor at a put of a new key, a remove
// of a present key and a clear (replacing a value keeps cursors valid). No locking;
// nothing blocks.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>

#include "classlib/collections/string_hash_map.h"
#include "classlib/exceptions.h"
#include "classlib/str1.h"

namespace vq {

template <class T>
class Str1HashMap;

// A plain record owned by the caller.
template <class T>
struct Str1HashMapCursor {
  const Str1HashMap<T>* map = nullptr;
  int32_t stamp = 0;
  int32_t nextBucket = 0;
  const void* node = nullptr;
};

template <class T>
class Str1HashMap {
 public:
  using Cursor = Str1HashMapCursor<T>;

  // vq::RangeErrorException for a capacity below 1 or a load factor that is not
  // positive.
  Str1HashMap(int32_t initialCapacity, float loadFactor) : m_bucketCount(initialCapacity), m_loadFactor(loadFactor) {
    if (initialCapacity < 1 || !(loadFactor > 0.0f)) throw RangeErrorException();
    m_buckets = new Node*[static_cast<size_t>(initialCapacity)]();
    computeThreshold();
  }
  Str1HashMap(const Str1HashMap&) = delete;
  Str1HashMap& operator=(const Str1HashMap&) = delete;

  virtual ~Str1HashMap() {
    freeNodes();
    delete[] m_buckets;
  }

  virtual void clear() {
    ++m_stamp;
    freeNodes();
    Node** fresh = new Node*[static_cast<size_t>(m_bucketCount)]();
    delete[] m_buckets;
    m_buckets = fresh;
    computeThreshold();
    m_count = 0;
  }

  virtual bool containsKey(const Str1& key) const { return find(key, hashOf(key)) != nullptr; }

  // For the owning form the receiver gets a new reference and drops what it held.
  virtual bool get(const Str1& key, T* value) const {
    Node* node = find(key, hashOf(key));
    if (!node) return false;
    if (value) *value = node->value;
    return true;
  }

  virtual int32_t getSize() const { return m_count; }

  virtual void put(const Str1& key, const T* value, T* previous) {
    uint32_t hash = hashOf(key);
    if (Node* node = find(key, hash)) {
      if (previous) *previous = std::move(node->value);
      node->value = *value;
      return;
    }
    Node* node = new Node{Str1(), *value, hash, nullptr};
    makeKey(node->key, key);
    ++m_stamp;
    if (m_count >= m_threshold) grow();
    Node*& head = m_buckets[hash % static_cast<uint32_t>(m_bucketCount)];
    node->next = head;
    head = node;
    ++m_count;
  }

  virtual void remove(const Str1& key, T* removed) {
    uint32_t hash = hashOf(key);
    for (Node** link = &m_buckets[hash % static_cast<uint32_t>(m_bucketCount)]; *link; link = &(*link)->next) {
      Node* node = *link;
      if (node->hash == hash && node->key.equals(key)) {
        ++m_stamp;
        *link = node->next;
        if (removed) *removed = std::move(node->value);
        delete node;
        --m_count;
        return;
      }
    }
  }

  virtual void begin(Cursor* cursor) const {
    cursor->map = this;
    cursor->stamp = m_stamp;
    cursor->node = nullptr;
    cursor->nextBucket = m_bucketCount;
    for (int32_t i = 0; i < m_bucketCount; ++i) {
      if (m_buckets[i]) {
        cursor->node = m_buckets[i];
        cursor->nextBucket = i + 1;
        break;
      }
    }
  }

  virtual bool isValid(const Cursor* cursor) const {
    return cursor->map == this && cursor->node && cursor->stamp == m_stamp;
  }

  // Hands out the current entry (either address may be null), then advances.
  virtual void next(Cursor* cursor, const Str1** key, T** value) const {
    if (!isValid(cursor)) return;
    Node* node = static_cast<Node*>(const_cast<void*>(cursor->node));
    if (key) *key = &node->key;
    if (value) *value = &node->value;
    Node* following = node->next;
    while (!following && cursor->nextBucket < m_bucketCount) following = m_buckets[cursor->nextBucket++];
    cursor->node = following;
  }

  virtual void makeKey(Str1& stored, const Str1& key) const { stored.copy(key.getData(), key.getLength()); }

  bool isEmpty() const { return m_count == 0; }
  int32_t getBucketCount() const { return m_bucketCount; }

 private:
  struct Node {
    Str1 key;
    T value;
    uint32_t hash;
    Node* next;
  };

  static uint32_t hashOf(const Str1& key) { return collections::StringHashMap::hashOf(key.getData(), key.getLength()); }

  Node* find(const Str1& key, uint32_t hash) const {
    for (Node* node = m_buckets[hash % static_cast<uint32_t>(m_bucketCount)]; node; node = node->next) {
      if (node->hash == hash && node->key.equals(key)) return node;
    }
    return nullptr;
  }

  void computeThreshold() {
    double t = static_cast<double>(m_loadFactor) * m_bucketCount;
    m_threshold = t >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(t);
  }

  void grow() {
    int64_t wanted = static_cast<int64_t>(m_bucketCount) * 2 + 1;
    if (wanted > std::numeric_limits<int32_t>::max()) return;
    Node** fresh = new Node*[static_cast<size_t>(wanted)]();
    for (int32_t i = m_bucketCount - 1; i >= 0; --i) {
      for (Node* node = m_buckets[i]; node;) {
        Node* next = node->next;
        Node*& head = fresh[node->hash % static_cast<uint32_t>(wanted)];
        node->next = head;
        head = node;
        node = next;
      }
    }
    delete[] m_buckets;
    m_buckets = fresh;
    m_bucketCount = static_cast<int32_t>(wanted);
    computeThreshold();
  }

  void freeNodes() {
    for (int32_t i = 0; i < m_bucketCount; ++i) {
      while (Node* node = m_buckets[i]) {
        m_buckets[i] = node->next;
        delete node;
      }
    }
  }

  int32_t m_count = 0;
  int32_t m_bucketCount;
  float m_loadFactor;
  int32_t m_threshold = 0;
  Node** m_buckets = nullptr;
  int32_t m_stamp = 0;
};

}  // namespace vq
