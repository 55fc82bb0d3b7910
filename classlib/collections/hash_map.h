// HashMap: a chained hash table whose key hashing and key equality come from a key
// comparator and whose value equality comes from a value comparator; with its entry
// (HashMapEntry), its iterator (HashMapIterator: keys, values or entries) and its
// entry-set view (HashMapEntrySet).
//
// The map owns its entries, each holding one reference on its key and value (null
// allowed). Starts with the capacity given (101 for the class registry), grows to
// twice plus one when the entry count reaches capacity x load factor, never shrinks.
// Iterators fail fast on structural changes; replacing a value is not one. Not
// thread-safe; nothing blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/collections/abstract_collection.h"
#include "classlib/collections/abstract_map.h"
#include "classlib/collections/interfaces.h"
#include "classlib/com_object.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq::collections::pcom {

class HashMap;

// The answers of compareTo, equals and hashCode below are fixed (0, true, 0) and are
// what the maps' and sets' own answers are built on: every HashMap and HashSet hashes
// to 0. Surprising, but relied upon; kept.
class VQCL_API HashMapEntry : public ComObject, public MapEntry {
 public:
  HashMapEntry(const IVQUnknown* key, const IVQUnknown* value, uint32_t hash);
  ~HashMapEntry() override;

  VQ_COLLECTION_UNKNOWN(ComObject)

  int32_t compareTo(const Object*) const override { return 0; }
  bool equals(const Object*) const override { return true; }
  Element getKey() const override { return m_key; }
  Element getValue() const override { return m_value; }
  uint32_t hashCode() const override { return 0; }
  Element setValue(const IVQUnknown* value) override;

 private:
  friend class HashMap;
  friend class HashMapIterator;

  Element m_key;
  Element m_value;
  uint32_t m_hash;
  Reference<HashMapEntry> m_next;
};

class VQCL_API HashMap : public AbstractMap {
 public:
  // vq::RangeErrorException for a capacity below 1 or a load factor that is not
  // positive. Null comparators mean the default comparator.
  HashMap(int32_t initialCapacity, float loadFactor);
  HashMap(const IVQComparator* keyComparator, const IVQComparator* valueComparator, int32_t initialCapacity,
          float loadFactor);
  ~HashMap() override;

  void clear() override;
  bool containsKey(const IVQUnknown* key) const override;
  bool containsValue(const IVQUnknown* value) const override;
  Reference<Set> createEntrySet() const override;
  Reference<Set> createEntrySet() override;
  Element get(const IVQUnknown* key) const override;
  int32_t getSize() const override { return m_count; }
  Element put(const IVQUnknown* key, const IVQUnknown* value) override;
  Element remove(const IVQUnknown* key) override;

  // The entry set's contains: o must be a MapEntry (else vq::CastFailedException);
  // true when an entry has its key and an equal value.
  bool containsEntry(const IVQUnknown* o) const;

  int32_t getCapacity() const { return m_capacity; }

 private:
  friend class HashMapIterator;

  void makeBuckets(int32_t capacity);
  void grow();
  HashMapEntry* find(const IVQUnknown* key, uint32_t hash) const;
  uint32_t bucketOf(uint32_t hash) const { return hash % static_cast<uint32_t>(m_capacity); }
  // Unlinks `entry` from bucket `bucket`; the map's count falls and its mod count rises.
  void unlink(HashMapEntry* entry, uint32_t bucket);
  static void releaseChain(Reference<HashMapEntry>& head);
  void releaseBuckets();

  float m_loadFactor;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  int32_t m_threshold = 0;
  std::unique_ptr<Reference<HashMapEntry>[]> m_buckets;
};

class VQCL_API HashMapIterator : public ComObject, public virtual Iterator {
 public:
  enum Kind : int32_t { kKeys = 0, kValues = 1, kEntries = 2 };
  HashMapIterator(HashMap* map, Kind kind);
  ~HashMapIterator() override;

  VQ_COLLECTION_UNKNOWN(ComObject)

  bool hasNext() override;
  Element next() override;
  void remove() override;

 private:
  void advance();

  Reference<HashMap> m_map;
  int32_t m_expectedModCount;
  Kind m_kind;
  int32_t m_index;
  Reference<HashMapEntry> m_nextEntry;
  Reference<HashMapEntry> m_lastEntry;
  int32_t m_lastBucket = -1;
};

class VQCL_API HashMapEntrySet : public AbstractSet {
 public:
  explicit HashMapEntrySet(HashMap* map) : m_map(map) {}
  ~HashMapEntrySet() override;

  int32_t getSize() const override { return m_map->getSize(); }
  bool contains(const IVQUnknown* o) const override { return m_map->containsEntry(o); }
  Reference<Iterator> createIterator() override;
  Reference<ConstIterator> createConstIterator() const override;

 private:
  Reference<HashMap> m_map;
};

}  // namespace vq::collections::pcom
