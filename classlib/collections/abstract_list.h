// AbstractList: the base of every list. It implements Collection and List on top of
// five primitives of a concrete list (positional add, remove, get, set, and getSize)
// and keeps the modification count through which its iterators and sub-list views
// fail fast. AbstractListIterator is the generic list iterator; AbstractListSubList
// is a view of a range of another list, with its SubListIterator.
//
// Views and iterators hold a counted reference to the list they work on. A change
// made through a view also raises the view's own modification count, so iterators of
// the view and views of the view notice it. Not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/collections/abstract_collection.h"
#include "classlib/collections/interfaces.h"
#include "classlib/com_object.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq::collections::pcom {

class VQCL_API AbstractList : public AbstractCollection, public virtual List {
 public:
  AbstractList() = default;
  explicit AbstractList(const IVQComparator* comparator) : AbstractCollection(comparator) {}
  ~AbstractList() override;

  using List::add;
  using List::addAll;
  using List::remove;
  bool add(const IVQUnknown* element) override;
  bool addAll(const Collection& c) override { return AbstractCollection::addAll(c); }
  bool addAll(int32_t index, const Collection& c) override;
  void clear() override { AbstractCollection::clear(); }
  bool contains(const IVQUnknown* element) const override { return AbstractCollection::contains(element); }
  bool containsAll(const Collection& c) const override { return AbstractCollection::containsAll(c); }
  bool remove(const IVQUnknown* element) override { return AbstractCollection::remove(element); }
  bool removeAll(const Collection& c) override { return AbstractCollection::removeAll(c); }
  bool retainAll(const Collection& c) override { return AbstractCollection::retainAll(c); }

  Reference<Iterator> createIterator() override;
  Reference<ConstIterator> createConstIterator() const override;
  Reference<ListIterator> createListIterator(int32_t index) override;
  Reference<ConstListIterator> createConstListIterator(int32_t index) const override;
  Reference<List> createSubList(int32_t from, int32_t to) override;
  Reference<List> createSubList(int32_t from, int32_t to) const override;
  int32_t indexOf(const IVQUnknown* element) const override;
  int32_t lastIndexOf(const IVQUnknown* element) const override;

  int32_t compareTo(const Object* other) const override;
  bool equals(const Object* other) const override;
  uint32_t hashCode() const override;

  int32_t getModCount() const { return m_modCount; }

 protected:
  // vq::RangeErrorException unless 0 <= index < size (or <= size when `end` is allowed).
  static void checkIndex(int32_t index, int32_t size, bool endAllowed);
  int32_t orderAgainst(const List& other) const;

  int32_t m_modCount = 0;

  friend class AbstractListIterator;
  friend class AbstractListSubList;
};

class VQCL_API AbstractListIterator : public ComObject, public virtual ListIterator {
 public:
  AbstractListIterator(AbstractList* list, int32_t cursor);
  ~AbstractListIterator() override;

  VQ_COLLECTION_UNKNOWN(ComObject)

  bool hasNext() override;
  Element next() override;
  void remove() override;
  bool hasPrevious() override;
  Element previous() override;
  int32_t nextIndex() override;
  int32_t previousIndex() override;
  bool add(const IVQUnknown* element) override;
  void set(const IVQUnknown* element) override;

 private:
  void checkModCount() const;

  Reference<AbstractList> m_list;
  int32_t m_expectedModCount;
  int32_t m_cursor;
  int32_t m_lastReturned = -1;
};

class VQCL_API AbstractListSubList : public AbstractList {
 public:
  // from and to already validated by createSubList.
  AbstractListSubList(AbstractList* parent, int32_t from, int32_t to);
  ~AbstractListSubList() override;

  using AbstractList::add;
  using AbstractList::remove;
  int32_t getSize() const override { return m_size; }
  bool add(int32_t index, const IVQUnknown* element) override;
  Element remove(int32_t index) override;
  Element get(int32_t index) const override;
  Element set(int32_t index, const IVQUnknown* element) override;
  Reference<ListIterator> createListIterator(int32_t index) override;

  class SubListIterator;

 private:
  void checkModCount() const;
  // A change made through this view: the view stays in step with its parent and
  // raises its own count for its iterators and views.
  void changedThroughView(int32_t sizeDelta);

  Reference<AbstractList> m_parent;
  int32_t m_expectedModCount;
  int32_t m_offset;
  int32_t m_size;
};

class VQCL_API AbstractListSubList::SubListIterator : public ComObject, public virtual ListIterator {
 public:
  SubListIterator(AbstractListSubList* view, int32_t index);
  ~SubListIterator() override;

  VQ_COLLECTION_UNKNOWN(ComObject)

  bool hasNext() override;
  Element next() override;
  void remove() override;
  bool hasPrevious() override;
  Element previous() override;
  int32_t nextIndex() override;
  int32_t previousIndex() override;
  bool add(const IVQUnknown* element) override;
  void set(const IVQUnknown* element) override;

 private:
  Reference<AbstractListSubList> m_list;
  Reference<ListIterator> m_inner;
};

}  // namespace vq::collections::pcom
