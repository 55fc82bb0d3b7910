// The typed collection templates: wrappers that take and return elements of one class
// T (derived from vq::Object) over the component-style interfaces. One template per
// kind in vq::collections (Collection, List, Set and the four iterators), and the
// same templates under the names CVQObjectCollection, CVQObjectList, ... through alias
// templates, so both sets of names are one type.
//
// A wrapper holds counted references to the interfaces it wraps (null allowed: then it
// holds nothing) and has no state of its own; it may be a stack value or a counted
// heap object. Elements handed back are converted to vq::Reference<T> by a run-time
// cast (an element of another class comes back as null). Exceptions of the wrapped
// operations pass unchanged. Not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/collections/interfaces.h"
#include "classlib/object.h"
#include "classlib/reference.h"

namespace vq::collections {

namespace detail {

template <class T>
const IVQUnknown* toElement(const T* object) {
  return object ? pcom::asElement(static_cast<const ComObject*>(object)) : nullptr;
}

template <class T>
Reference<T> fromElement(const pcom::Element& element) {
  return Reference<T>(element ? dynamic_cast<T*>(element.get()) : nullptr);
}

}  // namespace detail

template <class T>
class ConstIterator : public Object {
 public:
  explicit ConstIterator(pcom::ConstIterator* wrapped = nullptr) : m_wrapped(wrapped) {}
  explicit ConstIterator(Reference<pcom::ConstIterator> wrapped) : m_wrapped(std::move(wrapped)) {}

  bool hasNext() const { return m_wrapped->hasNext(); }
  Reference<T> next() const { return detail::fromElement<T>(m_wrapped->next()); }
  pcom::ConstIterator* getWrapped() const { return m_wrapped.get(); }

 protected:
  Reference<pcom::ConstIterator> m_wrapped;
};

template <class T>
class Iterator : public ConstIterator<T> {
 public:
  explicit Iterator(pcom::Iterator* wrapped = nullptr) : ConstIterator<T>(wrapped), m_iterator(wrapped) {}
  explicit Iterator(Reference<pcom::Iterator> wrapped) : Iterator(wrapped.get()) {}

  void remove() const { m_iterator->remove(); }

 protected:
  Reference<pcom::Iterator> m_iterator;
};

template <class T>
class ConstListIterator : public ConstIterator<T> {
 public:
  explicit ConstListIterator(pcom::ConstListIterator* wrapped = nullptr)
      : ConstIterator<T>(wrapped), m_listIterator(wrapped) {}
  explicit ConstListIterator(Reference<pcom::ConstListIterator> wrapped) : ConstListIterator(wrapped.get()) {}

  bool hasPrevious() const { return m_listIterator->hasPrevious(); }
  Reference<T> previous() const { return detail::fromElement<T>(m_listIterator->previous()); }
  int32_t nextIndex() const { return m_listIterator->nextIndex(); }
  int32_t previousIndex() const { return m_listIterator->previousIndex(); }

 protected:
  Reference<pcom::ConstListIterator> m_listIterator;
};

template <class T>
class ListIterator : public ConstListIterator<T> {
 public:
  explicit ListIterator(pcom::ListIterator* wrapped = nullptr)
      : ConstListIterator<T>(wrapped), m_modifiable(wrapped) {}
  explicit ListIterator(Reference<pcom::ListIterator> wrapped) : ListIterator(wrapped.get()) {}

  void remove() const { m_modifiable->remove(); }
  bool add(const T* element) const { return m_modifiable->add(detail::toElement(element)); }
  void set(const T* element) const { m_modifiable->set(detail::toElement(element)); }

 protected:
  Reference<pcom::ListIterator> m_modifiable;
};

template <class T>
class Collection : public Object {
 public:
  explicit Collection(pcom::Collection* wrapped = nullptr) : m_wrapped(wrapped) {}
  explicit Collection(Reference<pcom::Collection> wrapped) : m_wrapped(std::move(wrapped)) {}

  virtual bool add(const T* element) { return m_wrapped->add(detail::toElement(element)); }
  virtual bool contains(const T* element) const { return m_wrapped->contains(detail::toElement(element)); }
  virtual bool remove(const T* element) { return m_wrapped->remove(detail::toElement(element)); }
  virtual bool addAll(const Collection& c) { return m_wrapped->addAll(*c.m_wrapped); }
  virtual void clear() { m_wrapped->clear(); }
  virtual Iterator<T> createIterator() { return Iterator<T>(m_wrapped->createIterator()); }
  virtual ConstIterator<T> createConstIterator() const { return ConstIterator<T>(m_wrapped->createConstIterator()); }
  virtual int32_t getSize() const { return m_wrapped->getSize(); }
  virtual bool isEmpty() const { return getSize() == 0; }
  virtual bool removeAll(const Collection& c) { return m_wrapped->removeAll(*c.m_wrapped); }
  virtual bool retainAll(const Collection& c) { return m_wrapped->retainAll(*c.m_wrapped); }

  int32_t compareTo(const Object* other) const override { return m_wrapped->compareTo(other); }
  bool equals(const Object* other) const override { return m_wrapped->equals(other); }
  uint32_t hashCode() const override { return m_wrapped->hashCode(); }

  pcom::Collection* getWrapped() const { return m_wrapped.get(); }

 protected:
  Reference<pcom::Collection> m_wrapped;
};

template <class T>
class List : public Collection<T> {
 public:
  explicit List(pcom::List* wrapped = nullptr) : Collection<T>(wrapped), m_list(wrapped) {}
  explicit List(Reference<pcom::List> wrapped) : List(wrapped.get()) {}

  using Collection<T>::add;
  using Collection<T>::addAll;
  using Collection<T>::remove;
  virtual bool add(int32_t index, const T* element) { return m_list->add(index, detail::toElement(element)); }
  virtual bool addAll(int32_t index, const Collection<T>& c) { return m_list->addAll(index, *c.getWrapped()); }
  virtual Reference<T> remove(int32_t index) { return detail::fromElement<T>(m_list->remove(index)); }
  virtual ListIterator<T> createListIterator(int32_t index) {
    return ListIterator<T>(m_list->createListIterator(index));
  }
  virtual ConstListIterator<T> createConstListIterator(int32_t index) const {
    return ConstListIterator<T>(m_list->createConstListIterator(index));
  }
  virtual List createSubList(int32_t from, int32_t to) { return List(m_list->createSubList(from, to)); }
  virtual List createSubList(int32_t from, int32_t to) const {
    return List(static_cast<const pcom::List*>(m_list.get())->createSubList(from, to));
  }
  virtual Reference<T> get(int32_t index) const { return detail::fromElement<T>(m_list->get(index)); }
  virtual int32_t indexOf(const T* element) const { return m_list->indexOf(detail::toElement(element)); }
  virtual int32_t lastIndexOf(const T* element) const { return m_list->lastIndexOf(detail::toElement(element)); }
  virtual Reference<T> set(int32_t index, const T* element) {
    return detail::fromElement<T>(m_list->set(index, detail::toElement(element)));
  }

  pcom::List* getWrappedList() const { return m_list.get(); }

 protected:
  Reference<pcom::List> m_list;
};

template <class T>
class Set : public virtual Collection<T> {
 public:
  explicit Set(pcom::Set* wrapped = nullptr) : Collection<T>(wrapped) {}
  explicit Set(Reference<pcom::Set> wrapped) : Set(wrapped.get()) {}
};

}  // namespace vq::collections

template <class T>
using CVQObjectCollection = vq::collections::Collection<T>;
template <class T>
using CVQObjectList = vq::collections::List<T>;
template <class T>
using CVQObjectSet = vq::collections::Set<T>;
template <class T>
using CVQObjectConstIterator = vq::collections::ConstIterator<T>;
template <class T>
using CVQObjectIterator = vq::collections::Iterator<T>;
template <class T>
using CVQObjectConstListIterator = vq::collections::ConstListIterator<T>;
template <class T>
using CVQObjectListIterator = vq::collections::ListIterator<T>;

namespace vq::collections {

// Keys of class K and values of class V over a map interface (a
// vq::collections::pcom::HashMap, usually). Same rules as the wrappers above.
template <class K, class V>
class ObjectMap : public Object {
 public:
  explicit ObjectMap(pcom::Map* wrapped = nullptr) : m_wrapped(wrapped) {}
  explicit ObjectMap(Reference<pcom::Map> wrapped) : m_wrapped(std::move(wrapped)) {}

  // The value of an equal key, or null.
  Reference<V> get(const K* key) const { return detail::fromElement<V>(m_wrapped->get(detail::toElement(key))); }
  // Replaces the value of an equal key; answers the value it had, or null.
  Reference<V> put(const K* key, const V* value) {
    return detail::fromElement<V>(m_wrapped->put(detail::toElement(key), detail::toElement(value)));
  }
  Reference<V> remove(const K* key) { return detail::fromElement<V>(m_wrapped->remove(detail::toElement(key))); }
  bool containsKey(const K* key) const { return m_wrapped->containsKey(detail::toElement(key)); }
  bool isEmpty() const { return m_wrapped->isEmpty(); }
  int32_t getSize() const { return m_wrapped->getSize(); }
  void clear() { m_wrapped->clear(); }
  Set<K> createKeySet() const { return Set<K>(m_wrapped->createKeySet()); }

  pcom::Map* getWrapped() const { return m_wrapped.get(); }

 protected:
  Reference<pcom::Map> m_wrapped;
};

}  // namespace vq::collections

template <class K, class V>
using CVQObjectMap = vq::collections::ObjectMap<K, V>;
