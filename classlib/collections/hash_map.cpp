/*
 * Stores key and value pairs in an array of singly linked chains, picking the chain by the key's
 * hash modulo the capacity. A lookup hashes the key through the comparator once, then walks one
 * chain; put, remove and the entry set's contains test all follow that path. Linking or unlinking
 * an entry raises the modification count, which the iterators compare with their own copy before
 * they touch the table. Iterators and entry sets hold a reference on the map, so it outlives them.
 */
#include "classlib/collections/hash_map.h"

#include <cmath>
#include <limits>

#include "classlib/exception.h"
#include "classlib/exceptions.h"

namespace vq::collections::pcom {

HashMapEntry::HashMapEntry(const IVQUnknown* key, const IVQUnknown* value, uint32_t hash)
    : m_key(hold(key)), m_value(hold(value)), m_hash(hash) {}

HashMapEntry::~HashMapEntry() = default;

// The old value's reference moves to the caller. The stored hash stays right because it depends on
// the key alone.
Element HashMapEntry::setValue(const IVQUnknown* value) { return std::exchange(m_value, hold(value)); }

HashMap::HashMap(int32_t initialCapacity, float loadFactor) : HashMap(nullptr, nullptr, initialCapacity, loadFactor) {}

// The load factor test is written as "not greater than 0" so that NaN is refused as well.
HashMap::HashMap(const IVQComparator* keyComparator, const IVQComparator* valueComparator, int32_t initialCapacity,
                 float loadFactor)
    : AbstractMap(keyComparator, valueComparator), m_loadFactor(loadFactor) {
  // Every bucket index is taken modulo the capacity, and a load factor of 0 or less
  // would grow the table on every insertion.
  if (initialCapacity < 1 || !(loadFactor > 0.0f)) throw RangeErrorException();
  makeBuckets(initialCapacity);
}

HashMap::~HashMap() { releaseBuckets(); }

void HashMap::makeBuckets(int32_t capacity) {
  m_buckets = std::make_unique<Reference<HashMapEntry>[]>(static_cast<size_t>(capacity));
  m_capacity = capacity;
  // The fraction is cut off: 101 buckets at 0.75 give 75.75, so the threshold is 75 and the 76th
  // new key grows the table. With 1 bucket it is 0, so the first put already grows. Working in
  // double and capping keeps a large load factor from overflowing int32_t.
  double threshold = static_cast<double>(m_loadFactor) * capacity;
  m_threshold = threshold >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                   : static_cast<int32_t>(threshold);
}

// Iteratively, so that a long chain (a comparator that hashes everything alike) does
// not release itself recursively.
void HashMap::releaseChain(Reference<HashMapEntry>& head) {
  Reference<HashMapEntry> entry = std::move(head);
  while (entry) {
    // Taking the link out first leaves the entry owning nothing behind it when the next assignment
    // drops it.
    Reference<HashMapEntry> next = std::move(entry->m_next);
    entry = std::move(next);
  }
}

void HashMap::releaseBuckets() {
  if (!m_buckets) return;
  for (int32_t i = 0; i < m_capacity; ++i) releaseChain(m_buckets[i]);
}

HashMapEntry* HashMap::find(const IVQUnknown* key, uint32_t hash) const {
  for (HashMapEntry* entry = m_buckets[bucketOf(hash)].get(); entry; entry = entry->m_next.get()) {
    // The cheap hash test spares most comparator calls. It also means that keys which compare
    // equal but hash differently count as different keys.
    if (entry->m_hash == hash && compareKeys(entry->m_key.get(), key) == 0) return entry;
  }
  return nullptr;
}

bool HashMap::containsKey(const IVQUnknown* key) const { return find(key, hashKey(key)) != nullptr; }

Element HashMap::get(const IVQUnknown* key) const {
  HashMapEntry* entry = find(key, hashKey(key));
  return entry ? entry->m_value : Element();
}

// Values are not indexed, so this visits entries in every bucket until one matches.
bool HashMap::containsValue(const IVQUnknown* value) const {
  for (int32_t i = m_capacity - 1; i >= 0; --i) {
    for (HashMapEntry* entry = m_buckets[i].get(); entry; entry = entry->m_next.get()) {
      if (compareValues(entry->m_value.get(), value) == 0) return true;
    }
  }
  return false;
}

void HashMap::grow() {
  int64_t wanted = static_cast<int64_t>(m_capacity) * 2 + 1;
  // At this limit the table keeps its size and the chains simply get longer.
  if (wanted > std::numeric_limits<int32_t>::max()) return;  // as large as it gets
  auto old = std::move(m_buckets);
  int32_t oldCapacity = m_capacity;
  makeBuckets(static_cast<int32_t>(wanted));
  for (int32_t i = oldCapacity - 1; i >= 0; --i) {
    Reference<HashMapEntry> entry = std::move(old[i]);
    while (entry) {
      Reference<HashMapEntry> next = std::move(entry->m_next);
      // The stored hash is reused, so growing never calls the comparator. Hash 105 sits in bucket
      // 4 of 101 and moves to bucket 105 of 203.
      Reference<HashMapEntry>& head = m_buckets[bucketOf(entry->m_hash)];
      entry->m_next = std::move(head);
      head = std::move(entry);
      entry = std::move(next);
    }
  }
}

// Returns the replaced value for a known key and null for a new one, so a null result may also
// mean that the old value was null.
Element HashMap::put(const IVQUnknown* key, const IVQUnknown* value) {
  uint32_t hash = hashKey(key);
  if (HashMapEntry* entry = find(key, hash)) return entry->setValue(value);
  // Made before anything changes, so a failed allocation leaves the map as it was.
  Reference<HashMapEntry> entry(new HashMapEntry(key, value, hash));
  if (m_count >= m_threshold) grow();
  ++m_modCount;
  // The bucket is worked out only after grow, which may have changed the capacity.
  Reference<HashMapEntry>& head = m_buckets[bucketOf(hash)];
  entry->m_next = std::move(head);
  head = std::move(entry);
  ++m_count;
  return nullptr;
}

void HashMap::unlink(HashMapEntry* target, uint32_t bucket) {
  Reference<HashMapEntry>* link = &m_buckets[bucket];
  while (*link && link->get() != target) link = &(*link)->m_next;
  if (!*link) return;
  // Holding the entry here keeps it alive while its successor is moved into the link that pointed
  // to it.
  Reference<HashMapEntry> removed = std::move(*link);
  *link = std::move(removed->m_next);
  ++m_modCount;
  --m_count;
}

Element HashMap::remove(const IVQUnknown* key) {
  uint32_t hash = hashKey(key);
  HashMapEntry* entry = find(key, hash);
  if (!entry) return nullptr;
  // Takes its own reference before unlink, which may destroy the entry.
  Element value = entry->m_value;
  unlink(entry, bucketOf(hash));
  return value;
}

void HashMap::clear() {
  auto old = std::move(m_buckets);
  int32_t capacity = m_capacity;
  makeBuckets(capacity);
  m_count = 0;
  ++m_modCount;
  // Old entries are released last, so code run by a dying key or value finds the map already
  // empty.
  for (int32_t i = 0; i < capacity; ++i) releaseChain(old[i]);
}

bool HashMap::containsEntry(const IVQUnknown* o) const {
  const auto* entry = o ? dynamic_cast<const MapEntry*>(o) : nullptr;
  // A null argument ends here too, not just an object of another kind.
  if (!entry) throw CastFailedException();
  Element key = entry->getKey();
  Element value = entry->getValue();
  uint32_t hash = hashKey(key.get());
  for (HashMapEntry* e = m_buckets[bucketOf(hash)].get(); e; e = e->m_next.get()) {
    if (e->m_hash == hash && compareKeys(e->m_key.get(), key.get()) == 0 &&
        compareValues(e->m_value.get(), value.get()) == 0)
      return true;
  }
  return false;
}

// The const form gives the same live view, not a copy, so the set's size and contents follow later
// changes to the map.
Reference<Set> HashMap::createEntrySet() const { return const_cast<HashMap*>(this)->createEntrySet(); }
Reference<Set> HashMap::createEntrySet() { return Reference<Set>(new HashMapEntrySet(this)); }

// HashMapIterator.

HashMapIterator::HashMapIterator(HashMap* map, Kind kind)
    : m_map(map), m_expectedModCount(map->m_modCount), m_kind(kind), m_index(map->m_capacity) {}

HashMapIterator::~HashMapIterator() = default;

// Walks the buckets from the highest index down to 0 and does nothing while an entry is already
// waiting, so repeated hasNext calls do not skip any.
void HashMapIterator::advance() {
  // A stale iterator must not read buckets of a grown or cleared table by old index.
  if (m_map->m_modCount != m_expectedModCount) return;
  while (!m_nextEntry && m_index > 0) m_nextEntry = m_map->m_buckets[--m_index];
}

// Does not throw on a stale iterator; next does.
bool HashMapIterator::hasNext() {
  advance();
  return static_cast<bool>(m_nextEntry);
}

Element HashMapIterator::next() {
  if (m_map->m_modCount != m_expectedModCount) throw Exception();
  advance();
  if (!m_nextEntry) throw Exception();
  m_lastEntry = m_nextEntry;
  // Saved separately because a later hasNext may move m_index on to another bucket before remove
  // needs this one.
  m_lastBucket = m_index;
  // Fetched now because unlink empties the removed entry's link, and iteration must still go on
  // after remove.
  m_nextEntry = m_lastEntry->m_next;
  switch (m_kind) {
    case kKeys: return m_lastEntry->m_key;
    case kValues: return m_lastEntry->m_value;
    // HashMapEntry has two IVQUnknown bases, so the cast names the one to hand out.
    default: return Element(static_cast<MapEntry*>(m_lastEntry.get()));
  }
}

void HashMapIterator::remove() {
  if (m_map->m_modCount != m_expectedModCount) throw Exception();
  if (!m_lastEntry) throw IllegalStateException();
  m_map->unlink(m_lastEntry.get(), static_cast<uint32_t>(m_lastBucket));
  // Matches the single step unlink adds, so this iterator stays valid while others over the map
  // become stale.
  ++m_expectedModCount;
  // A second remove without a next in between then throws.
  m_lastEntry = nullptr;
}

// HashMapEntrySet.

HashMapEntrySet::~HashMapEntrySet() = default;

Reference<Iterator> HashMapEntrySet::createIterator() {
  return Reference<Iterator>(new HashMapIterator(m_map.get(), HashMapIterator::kEntries));
}

Reference<ConstIterator> HashMapEntrySet::createConstIterator() const {
  return Reference<ConstIterator>(new HashMapIterator(m_map.get(), HashMapIterator::kEntries));
}

}  // namespace vq::collections::pcom
