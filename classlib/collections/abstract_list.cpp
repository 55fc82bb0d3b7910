/*
 * Builds a full list from a derived class's getSize and its get, add, set and remove by index.
 * Iterators and sub-list views work on the list by position and remember its m_modCount; a
 * different count later means that someone else changed the list, and they throw. After a change
 * of their own they advance the remembered count by exactly one, so a derived class must raise
 * m_modCount by one for each successful add, remove and set. A view forwards to its parent with an
 * offset and keeps a size and a count of its own, which lets iterators and further views stand on
 * it.
 */
#include "classlib/collections/abstract_list.h"

#include "classlib/exception.h"
#include "classlib/exceptions.h"

namespace vq::collections::pcom {

AbstractList::~AbstractList() = default;

// With size 3, indexes 0 to 2 pass; 3 passes just where endAllowed is set, for insertion points
// and cursors. Negative values throw too.
void AbstractList::checkIndex(int32_t index, int32_t size, bool endAllowed) {
  if (index < 0 || index > size || (index == size && !endAllowed)) throw RangeErrorException();
}

bool AbstractList::add(const IVQUnknown* element) {
  createListIterator(getSize())->add(element);
  return true;
}

// One iterator does the inserting and its cursor moves past each new element, so the order of c is
// kept: [x, y] put at 1 into [a, b] gives [a, x, y, b].
bool AbstractList::addAll(int32_t index, const Collection& c) {
  checkIndex(index, getSize(), true);
  auto target = createListIterator(index);
  bool any = false;
  for (auto it = c.createConstIterator(); it->hasNext();) {
    target->add(it->next().get());
    any = true;
  }
  return any;
}

Reference<Iterator> AbstractList::createIterator() {
  return Reference<Iterator>(new AbstractListIterator(this, 0));
}

Reference<ConstIterator> AbstractList::createConstIterator() const {
  // One iterator class serves both kinds of access, hence the const_cast; the ConstIterator type
  // returned is what keeps the caller from changing the list.
  return Reference<ConstIterator>(new AbstractListIterator(const_cast<AbstractList*>(this), 0));
}

Reference<ListIterator> AbstractList::createListIterator(int32_t index) {
  checkIndex(index, getSize(), true);
  return Reference<ListIterator>(new AbstractListIterator(this, index));
}

Reference<ConstListIterator> AbstractList::createConstListIterator(int32_t index) const {
  checkIndex(index, getSize(), true);
  return Reference<ConstListIterator>(new AbstractListIterator(const_cast<AbstractList*>(this), index));
}

Reference<List> AbstractList::createSubList(int32_t from, int32_t to) {
  // Equal bounds are allowed and give an empty view. The upper bound is exclusive: 2 to 5 covers
  // three elements.
  if (from < 0 || to > getSize() || from > to) throw RangeErrorException();
  return Reference<List>(new AbstractListSubList(this, from, to));
}

Reference<List> AbstractList::createSubList(int32_t from, int32_t to) const {
  return const_cast<AbstractList*>(this)->createSubList(from, to);
}

int32_t AbstractList::indexOf(const IVQUnknown* element) const {
  for (auto it = createConstListIterator(0); it->hasNext();) {
    // next has already moved the cursor past the match, so its index is the previous one: a match
    // at 2 leaves the cursor at 3.
    if (compareElements(it->next().get(), element) == 0) return it->previousIndex();
  }
  return -1;
}

int32_t AbstractList::lastIndexOf(const IVQUnknown* element) const {
  for (auto it = createConstListIterator(getSize()); it->hasPrevious();) {
    // Going backwards the cursor stops in front of the match, so nextIndex is its position.
    if (compareElements(it->previous().get(), element) == 0) return it->nextIndex();
  }
  return -1;
}

uint32_t AbstractList::hashCode() const {
  // The multiplier is 38 (not 31): part of the list's pinned hash.
  uint32_t h = 1;
  // Order-dependent, wrapping modulo 2^32. An empty list gives 1; element hashes 5 and 7 give (1 *
  // 38 + 5) * 38 + 7 = 1641.
  for (auto it = createConstIterator(); it->hasNext();) h = h * 38u + hashElement(it->next().get());
  return h;
}

// Lexicographic: the first unequal pair decides, by this list's comparator. If one list is a
// prefix of the other, the shorter sorts first.
int32_t AbstractList::orderAgainst(const List& other) const {
  auto mine = createConstIterator();
  auto theirs = other.createConstIterator();
  while (mine->hasNext() && theirs->hasNext()) {
    Element a = mine->next();
    Element b = theirs->next();
    if (int32_t r = compareElements(a.get(), b.get())) return r;
  }
  if (mine->hasNext()) return 1;
  if (theirs->hasNext()) return -1;
  return 0;
}

int32_t AbstractList::compareTo(const Object* other) const {
  if (other == this) return 0;
  const auto* list = dynamic_cast<const List*>(other);
  // A null argument ends here as well, since the cast yields null; equals answers false for the
  // same input.
  if (!list) throw CastFailedException();
  return orderAgainst(*list);
}

bool AbstractList::equals(const Object* other) const {
  if (other == this) return true;
  const auto* list = dynamic_cast<const List*>(other);
  if (!list) return false;
  // Comparing sizes first spares the element walk, and any comparator failure in it, when the
  // lengths differ.
  return getSize() == list->getSize() && orderAgainst(*list) == 0;
}

// AbstractListIterator.

AbstractListIterator::AbstractListIterator(AbstractList* list, int32_t cursor)
    : m_list(list), m_expectedModCount(list->m_modCount), m_cursor(cursor) {}

AbstractListIterator::~AbstractListIterator() = default;

void AbstractListIterator::checkModCount() const {
  if (m_list->m_modCount != m_expectedModCount) throw Exception();
}

bool AbstractListIterator::hasNext() { return m_cursor < m_list->getSize(); }

Element AbstractListIterator::next() {
  checkModCount();
  Element element = m_list->get(m_cursor);
  // The cursor moves after get has succeeded, so a failing get leaves the iterator where it was.
  m_lastReturned = m_cursor++;
  return element;
}

bool AbstractListIterator::hasPrevious() { return m_cursor > 0; }
int32_t AbstractListIterator::nextIndex() { return m_cursor; }
int32_t AbstractListIterator::previousIndex() { return m_cursor - 1; }

Element AbstractListIterator::previous() {
  checkModCount();
  Element element = m_list->get(m_cursor - 1);
  m_lastReturned = --m_cursor;
  return element;
}

void AbstractListIterator::remove() {
  checkModCount();
  if (m_lastReturned < 0) throw IllegalStateException();
  m_list->remove(m_lastReturned);
  // After next the removed element lay before the cursor, so the cursor steps back: 3 becomes 2
  // when index 2 goes. After previous both indexes are equal and the cursor already points at the
  // successor.
  if (m_lastReturned < m_cursor) --m_cursor;
  ++m_expectedModCount;
  // Forgetting the position makes a second remove or set throw until next or previous is called
  // again.
  m_lastReturned = -1;
}

bool AbstractListIterator::add(const IVQUnknown* element) {
  checkModCount();
  bool added = m_list->add(m_cursor, element);
  if (added) {
    // The new element ends up behind the cursor, so next returns the same element it would have
    // returned before.
    ++m_cursor;
    ++m_expectedModCount;
    m_lastReturned = -1;
  }
  return added;
}

void AbstractListIterator::set(const IVQUnknown* element) {
  checkModCount();
  if (m_lastReturned < 0) throw IllegalStateException();
  // The position is kept afterwards, so set may be repeated, or followed by remove, on the same
  // element.
  m_list->set(m_lastReturned, element);
  ++m_expectedModCount;
}

// AbstractListSubList.

AbstractListSubList::AbstractListSubList(AbstractList* parent, int32_t from, int32_t to)
    : AbstractList(parent->getComparator()),
      m_parent(parent),
      m_expectedModCount(parent->m_modCount),
      m_offset(from),
      m_size(to - from) {}

AbstractListSubList::~AbstractListSubList() = default;

void AbstractListSubList::checkModCount() const {
  if (m_parent->m_modCount != m_expectedModCount) throw Exception();
}

// Called after the parent has changed once. The expected count follows the parent; the view's own
// count tells iterators and nested views standing on this view. A delta of 0 still counts, because
// set does too.
void AbstractListSubList::changedThroughView(int32_t sizeDelta) {
  m_size += sizeDelta;
  ++m_expectedModCount;
  ++m_modCount;
}

bool AbstractListSubList::add(int32_t index, const IVQUnknown* element) {
  checkIndex(index, m_size, true);
  checkModCount();
  // The offset turns a view index into a parent index: in a view from 2, index 1 is the parent's
  // 3.
  bool added = m_parent->add(index + m_offset, element);
  if (added) changedThroughView(1);
  return added;
}

Element AbstractListSubList::remove(int32_t index) {
  checkIndex(index, m_size, false);
  checkModCount();
  Element removed = m_parent->remove(index + m_offset);
  changedThroughView(-1);
  return removed;
}

Element AbstractListSubList::get(int32_t index) const {
  checkIndex(index, m_size, false);
  checkModCount();
  return m_parent->get(index + m_offset);
}

Element AbstractListSubList::set(int32_t index, const IVQUnknown* element) {
  checkIndex(index, m_size, false);
  checkModCount();
  Element replaced = m_parent->set(index + m_offset, element);
  changedThroughView(0);
  return replaced;
}

Reference<ListIterator> AbstractListSubList::createListIterator(int32_t index) {
  checkIndex(index, m_size, true);
  return Reference<ListIterator>(new SubListIterator(this, index));
}

// SubListIterator.

AbstractListSubList::SubListIterator::SubListIterator(AbstractListSubList* view, int32_t index)
    : m_list(view), m_inner(view->m_parent->createListIterator(index + view->m_offset)) {}

AbstractListSubList::SubListIterator::~SubListIterator() = default;

int32_t AbstractListSubList::SubListIterator::nextIndex() { return m_inner->nextIndex() - m_list->m_offset; }
int32_t AbstractListSubList::SubListIterator::previousIndex() {
  return m_inner->previousIndex() - m_list->m_offset;
}
// The inner iterator runs over the whole parent, so the bounds of the view have to be enforced
// here, in view indexes.
bool AbstractListSubList::SubListIterator::hasNext() { return nextIndex() < m_list->m_size; }
bool AbstractListSubList::SubListIterator::hasPrevious() { return previousIndex() >= 0; }

Element AbstractListSubList::SubListIterator::next() {
  if (!hasNext()) throw Exception();
  return m_inner->next();
}

Element AbstractListSubList::SubListIterator::previous() {
  if (!hasPrevious()) throw Exception();
  return m_inner->previous();
}

void AbstractListSubList::SubListIterator::remove() {
  // The inner iterator changes the parent directly, bypassing the view's methods, so the view is
  // brought into step afterwards. If the inner call throws, the view's size and counts stay as
  // they were.
  m_inner->remove();
  m_list->changedThroughView(-1);
}

bool AbstractListSubList::SubListIterator::add(const IVQUnknown* element) {
  m_inner->add(element);
  m_list->changedThroughView(1);
  return true;
}

void AbstractListSubList::SubListIterator::set(const IVQUnknown* element) {
  m_inner->set(element);
  m_list->changedThroughView(0);
}

}  // namespace vq::collections::pcom
