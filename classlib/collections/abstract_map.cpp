/*
 * Carries out the Map operations by walking the entry set that a derived map supplies, so lookups
 * are linear until that map overrides them. A lookup takes each element from the set's iterator,
 * sees it as a MapEntry and compares its key or value through the comparators fixed at
 * construction. Removal goes back through the entry set or its iterator. The key and value views
 * hold a counted reference to the map and share one iterator class, whose flag chooses the half of
 * the entry it hands out.
 */
#include "classlib/collections/abstract_map.h"

#include "classlib/collections/comparator.h"
#include "classlib/exceptions.h"

namespace vq::collections::pcom {

namespace {

Reference<IVQComparator> comparatorOrDefault(const IVQComparator* comparator) {
  if (!comparator) return CVQCollections::getDefaultComparator();
  return Reference<IVQComparator>(const_cast<IVQComparator*>(comparator));
}

}  // namespace

AbstractMap::AbstractMap() : AbstractMap(nullptr, nullptr) {}

AbstractMap::AbstractMap(const IVQComparator* keyComparator, const IVQComparator* valueComparator)
    : m_keyComparator(comparatorOrDefault(keyComparator)), m_valueComparator(comparatorOrDefault(valueComparator)) {}

AbstractMap::~AbstractMap() = default;

int32_t AbstractMap::compareKeys(const IVQUnknown* a, const IVQUnknown* b) const {
  return compareWith(m_keyComparator.get(), a, b);
}

int32_t AbstractMap::compareValues(const IVQUnknown* a, const IVQUnknown* b) const {
  return compareWith(m_valueComparator.get(), a, b);
}

uint32_t AbstractMap::hashKey(const IVQUnknown* key) const { return hashWith(m_keyComparator.get(), key); }

// The pointer is borrowed: it is good only while something holds the element, so callers keep the
// Element in a local or finish within one full expression. A null element throws like one of the
// wrong type.
MapEntry* AbstractMap::entryOf(const Element& element) {
  auto* entry = element ? dynamic_cast<MapEntry*>(element.get()) : nullptr;
  if (!entry) throw CastFailedException();
  return entry;
}

// An entry set whose clear calls back the map's clear would recurse without end, so one of the two
// must do the work itself. The same holds for getSize.
void AbstractMap::clear() { createEntrySet()->clear(); }

bool AbstractMap::containsKey(const IVQUnknown* key) const {
  for (auto it = createEntrySet()->createConstIterator(); it->hasNext();) {
    if (compareKeys(entryOf(it->next())->getKey().get(), key) == 0) return true;
  }
  return false;
}

bool AbstractMap::containsValue(const IVQUnknown* value) const {
  for (auto it = createEntrySet()->createConstIterator(); it->hasNext();) {
    if (compareValues(entryOf(it->next())->getValue().get(), value) == 0) return true;
  }
  return false;
}

// Null means either an absent key or a key that maps to null; containsKey tells the two apart.
Element AbstractMap::get(const IVQUnknown* key) const {
  for (auto it = createEntrySet()->createConstIterator(); it->hasNext();) {
    Element element = it->next();
    MapEntry* entry = entryOf(element);
    if (compareKeys(entry->getKey().get(), key) == 0) return entry->getValue();
  }
  return nullptr;
}

int32_t AbstractMap::getSize() const { return createEntrySet()->getSize(); }

Element AbstractMap::put(const IVQUnknown*, const IVQUnknown*) { throw UnsupportedOperationException(); }

void AbstractMap::putAll(const Map& m) {
  for (auto it = m.createEntrySet()->createConstIterator(); it->hasNext();) {
    Element element = it->next();
    MapEntry* entry = entryOf(element);
    put(entry->getKey().get(), entry->getValue().get());
  }
}

Element AbstractMap::remove(const IVQUnknown* key) {
  Element last;
  auto entries = createEntrySet();
  for (auto it = entries->createIterator(); it->hasNext();) {
    Element element = it->next();
    MapEntry* entry = entryOf(element);
    // The walk goes on after a match, so if several entries compare equal to the key, each is
    // removed and the last value is returned. The value is read before its entry goes.
    if (compareKeys(entry->getKey().get(), key) == 0) {
      last = entry->getValue();
      it->remove();
    }
  }
  return last;
}

// A sum does not depend on iteration order, so maps with the same entries agree however they store
// them. It wraps modulo 2^32, and an empty map gives 0.
uint32_t AbstractMap::hashCode() const {
  uint32_t sum = 0;
  for (auto it = createEntrySet()->createConstIterator(); it->hasNext();) sum += entryOf(it->next())->hashCode();
  return sum;
}

// The first difference in this map's iteration order decides, and sizes count only after a walk
// without one: {1:a} against {1:a, 2:b} returns 1 - 2 = -1.
int32_t AbstractMap::orderAgainst(const Map& other) const {
  for (auto it = createEntrySet()->createConstIterator(); it->hasNext();) {
    Element element = it->next();
    MapEntry* entry = entryOf(element);
    Element key = entry->getKey();
    Element value = entry->getValue();
    if (value) {
      if (int32_t r = compareValues(value.get(), other.get(key.get()).get())) return r;
    } else {
      // A null from get could also mean a missing key, so presence is asked first. Null on both
      // sides counts as equal and the walk goes on.
      if (!other.containsKey(key.get())) return 1;
      if (other.get(key.get())) return -1;
    }
  }
  return getSize() - other.getSize();
}

int32_t AbstractMap::compareTo(const Object* other) const {
  if (other == this) return 0;
  const auto* map = dynamic_cast<const Map*>(other);
  if (!map) throw CastFailedException();
  return orderAgainst(*map);
}

bool AbstractMap::equals(const Object* other) const {
  if (other == this) return true;
  const auto* map = dynamic_cast<const Map*>(other);
  if (!map) return false;
  return getSize() == map->getSize() && orderAgainst(*map) == 0;
}

// The cast selects the non-const overload; without it the method would call itself.
Reference<Set> AbstractMap::createKeySet() const { return const_cast<AbstractMap*>(this)->createKeySet(); }
Reference<Set> AbstractMap::createKeySet() { return Reference<Set>(new AbstractMapKeySet(this)); }
Reference<Collection> AbstractMap::createValueCollection() const {
  return const_cast<AbstractMap*>(this)->createValueCollection();
}
Reference<Collection> AbstractMap::createValueCollection() {
  return Reference<Collection>(new AbstractMapValueCollection(this));
}

// Views.

AbstractMapKeySet::AbstractMapKeySet(AbstractMap* map) : AbstractSet(map->getKeyComparator()), m_map(map) {}
AbstractMapKeySet::~AbstractMapKeySet() = default;
int32_t AbstractMapKeySet::getSize() const { return m_map->getSize(); }
bool AbstractMapKeySet::contains(const IVQUnknown* key) const { return m_map->containsKey(key); }
Reference<Iterator> AbstractMapKeySet::createIterator() {
  return Reference<Iterator>(new KeySetIterator(m_map.get(), false));
}
Reference<ConstIterator> AbstractMapKeySet::createConstIterator() const {
  return Reference<ConstIterator>(new KeySetIterator(m_map.get(), false));
}

AbstractMapValueCollection::AbstractMapValueCollection(AbstractMap* map)
    : AbstractCollection(map->getValueComparator()), m_map(map) {}
AbstractMapValueCollection::~AbstractMapValueCollection() = default;
int32_t AbstractMapValueCollection::getSize() const { return m_map->getSize(); }
bool AbstractMapValueCollection::contains(const IVQUnknown* value) const { return m_map->containsValue(value); }
Reference<Iterator> AbstractMapValueCollection::createIterator() {
  return Reference<Iterator>(new ValueCollectionIterator(m_map.get()));
}
Reference<ConstIterator> AbstractMapValueCollection::createConstIterator() const {
  return Reference<ConstIterator>(new ValueCollectionIterator(m_map.get()));
}

// Members are initialised in the order the class declares them, so m_entries must stay declared
// before m_inner, which is made from it.
AbstractMapKeySet::KeySetIterator::KeySetIterator(AbstractMap* map, bool values)
    : m_entries(map->createEntrySet()), m_inner(m_entries->createIterator()), m_values(values) {}
AbstractMapKeySet::KeySetIterator::~KeySetIterator() = default;
bool AbstractMapKeySet::KeySetIterator::hasNext() { return m_inner->hasNext(); }
Element AbstractMapKeySet::KeySetIterator::next() {
  Element element = m_inner->next();
  // entryOf is protected in AbstractMap and out of reach here, so its check is repeated; a null
  // element throws too.
  MapEntry* entry = dynamic_cast<MapEntry*>(element.get());
  if (!entry) throw CastFailedException();
  return m_values ? entry->getValue() : entry->getKey();
}
void AbstractMapKeySet::KeySetIterator::remove() { m_inner->remove(); }

AbstractMapValueCollection::ValueCollectionIterator::~ValueCollectionIterator() = default;

}  // namespace vq::collections::pcom
