/*
 * Implements the bulk and search operations of a collection by walking iterators, so a derived
 * class supplies storage, iterators and, if it can grow, add. Elements are matched by the
 * comparator held here, where a result of 0 means equal. Changes made during a walk go through the
 * iterator's own remove, which keeps that iterator valid.
 */
#include "classlib/collections/abstract_collection.h"

#include "classlib/collections/comparator.h"
#include "classlib/exceptions.h"

namespace vq::collections::pcom {

AbstractCollection::AbstractCollection() : m_comparator(CVQCollections::getDefaultComparator()) {}

// The const_cast is needed because Reference counts through a non-const pointer; the comparator is
// shared with the caller, not copied.
AbstractCollection::AbstractCollection(const IVQComparator* comparator)
    : m_comparator(comparator ? Reference<IVQComparator>(const_cast<IVQComparator*>(comparator))
                              : CVQCollections::getDefaultComparator()) {}

AbstractCollection::~AbstractCollection() = default;

int32_t AbstractCollection::compareElements(const IVQUnknown* a, const IVQUnknown* b) const {
  return compareWith(m_comparator.get(), a, b);
}

uint32_t AbstractCollection::hashElement(const IVQUnknown* a) const { return hashWith(m_comparator.get(), a); }

// Refuses by default, so addAll on a class that does not override this throws at the first
// element, while an empty argument returns false.
bool AbstractCollection::add(const IVQUnknown*) { throw UnsupportedOperationException(); }

bool AbstractCollection::addAll(const Collection& c) {
  bool changed = false;
  for (auto it = c.createConstIterator(); it->hasNext();) {
    if (add(it->next().get())) changed = true;
  }
  return changed;
}

void AbstractCollection::clear() {
  for (auto it = createIterator(); it->hasNext();) {
    // The iterator removes the element it last returned, so next has to come first even though its
    // result is dropped.
    it->next();
    it->remove();
  }
}

bool AbstractCollection::contains(const IVQUnknown* element) const {
  for (auto it = createConstIterator(); it->hasNext();) {
    if (compareElements(it->next().get(), element) == 0) return true;
  }
  return false;
}

bool AbstractCollection::containsAll(const Collection& c) const {
  for (auto it = c.createConstIterator(); it->hasNext();) {
    if (!contains(it->next().get())) return false;
  }
  return true;
}

// Takes out the first match and stops; later equal elements stay.
bool AbstractCollection::remove(const IVQUnknown* element) {
  for (auto it = createIterator(); it->hasNext();) {
    if (compareElements(it->next().get(), element) == 0) {
      it->remove();
      return true;
    }
  }
  return false;
}

// Removes at most one match per element of c: [a, a, b] less [a] leaves [a, b].
bool AbstractCollection::removeAll(const Collection& c) {
  bool changed = false;
  for (auto it = c.createConstIterator(); it->hasNext();) {
    if (remove(it->next().get())) changed = true;
  }
  return changed;
}

bool AbstractCollection::retainAll(const Collection& c) {
  bool changed = false;
  for (auto it = createIterator(); it->hasNext();) {
    // Membership is decided by c, and so by its comparator, which may differ from the one held
    // here.
    if (!c.contains(it->next().get())) {
      it->remove();
      changed = true;
    }
  }
  return changed;
}

int32_t AbstractCollection::compareTo(const Object* other) const { return Object::compareTo(other); }
bool AbstractCollection::equals(const Object* other) const { return Object::equals(other); }
uint32_t AbstractCollection::hashCode() const { return Object::hashCode(); }

AbstractSet::~AbstractSet() = default;

}  // namespace vq::collections::pcom
