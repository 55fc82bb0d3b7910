// AbstractMap: the base that implements Map on top of a derived map's entry set, with
// its two views: AbstractMapKeySet (the keys) and AbstractMapValueCollection (the
// values), which read through the map and remove through its entry set. The map owns
// its two comparators (counted references); views and their iterators keep the map
// alive. Not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/collections/abstract_collection.h"
#include "classlib/collections/interfaces.h"
#include "classlib/collections/unknown_forward.h"
#include "classlib/com_object.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq::collections::pcom {

class VQCL_API AbstractMap : public Object, public Map {
 public:
  // Both comparators default; a null comparator given also means the default.
  AbstractMap();
  AbstractMap(const IVQComparator* keyComparator, const IVQComparator* valueComparator);
  ~AbstractMap() override;

  VQ_COLLECTION_UNKNOWN(Object)

  void clear() override;
  bool containsKey(const IVQUnknown* key) const override;
  bool containsValue(const IVQUnknown* value) const override;
  Reference<Set> createKeySet() const override;
  Reference<Set> createKeySet() override;
  Reference<Collection> createValueCollection() const override;
  Reference<Collection> createValueCollection() override;
  Element get(const IVQUnknown* key) const override;
  int32_t getSize() const override;
  Element put(const IVQUnknown* key, const IVQUnknown* value) override;  // unsupported
  void putAll(const Map& m) override;
  Element remove(const IVQUnknown* key) override;

  int32_t compareTo(const Object* other) const override;
  bool equals(const Object* other) const override;
  uint32_t hashCode() const override;

  // The ordering of this map against another (used by sets built on maps too).
  int32_t orderAgainst(const Map& other) const;

  IVQComparator* getKeyComparator() const { return m_keyComparator.get(); }
  IVQComparator* getValueComparator() const { return m_valueComparator.get(); }
  int32_t getModCount() const { return m_modCount; }

 protected:
  // The comparators' answers; a failure code throws vq::ResultException.
  int32_t compareKeys(const IVQUnknown* a, const IVQUnknown* b) const;
  int32_t compareValues(const IVQUnknown* a, const IVQUnknown* b) const;
  uint32_t hashKey(const IVQUnknown* key) const;
  // An element of an entry set seen as its MapEntry; vq::CastFailedException if none.
  static MapEntry* entryOf(const Element& element);

  Reference<IVQComparator> m_keyComparator;
  Reference<IVQComparator> m_valueComparator;
  int32_t m_modCount = 0;
};

class VQCL_API AbstractMapKeySet : public AbstractSet {
 public:
  explicit AbstractMapKeySet(AbstractMap* map);
  ~AbstractMapKeySet() override;

  int32_t getSize() const override;
  bool contains(const IVQUnknown* key) const override;
  Reference<Iterator> createIterator() override;
  Reference<ConstIterator> createConstIterator() const override;

  class KeySetIterator;

 private:
  Reference<AbstractMap> m_map;
};

class VQCL_API AbstractMapValueCollection : public AbstractCollection {
 public:
  explicit AbstractMapValueCollection(AbstractMap* map);
  ~AbstractMapValueCollection() override;

  int32_t getSize() const override;
  bool contains(const IVQUnknown* value) const override;
  Reference<Iterator> createIterator() override;
  Reference<ConstIterator> createConstIterator() const override;

  class ValueCollectionIterator;

 private:
  Reference<AbstractMap> m_map;
};

// Walks the map's modifiable entry set and hands out keys (or values); removal goes
// through the entry set's iterator, so it removes the entry from the map.
class VQCL_API AbstractMapKeySet::KeySetIterator : public ComObject, public virtual Iterator {
 public:
  KeySetIterator(AbstractMap* map, bool values);
  ~KeySetIterator() override;

  VQ_COLLECTION_UNKNOWN(ComObject)

  bool hasNext() override;
  Element next() override;
  void remove() override;

 private:
  Reference<Set> m_entries;
  Reference<Iterator> m_inner;
  bool m_values;
};

class VQCL_API AbstractMapValueCollection::ValueCollectionIterator : public AbstractMapKeySet::KeySetIterator {
 public:
  explicit ValueCollectionIterator(AbstractMap* map) : KeySetIterator(map, true) {}
  ~ValueCollectionIterator() override;
};

}  // namespace vq::collections::pcom
