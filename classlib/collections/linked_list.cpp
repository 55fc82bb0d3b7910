/*
 * Keeps elements in a ring of nodes closed by a sentinel that is part of the list object. Because
 * the sentinel stands both before the first node and after the last, linking and unlinking need no
 * special case for an empty list or either end. The list owns its nodes, and deleting a node
 * releases its element.
 */
#include "classlib/collections/linked_list.h"

#include <limits>

#include "classlib/exceptions.h"

namespace vq::collections::pcom {

LinkedList::LinkedList() : m_elements{&m_elements, &m_elements, nullptr} {}

// The delegated constructor has finished by then, so if addAll throws, the destructor still frees
// the nodes added so far.
LinkedList::LinkedList(const Collection& c) : LinkedList() { addAll(c); }

LinkedList::~LinkedList() {
  Node* node = m_elements.next;
  while (node != &m_elements) {
    Node* next = node->next;
    delete node;
    node = next;
  }
}

// Does no range check; callers validate the index first, as a larger one would run on round the
// ring.
LinkedList::Node* LinkedList::nodeAt(int32_t index) const {
  Node* node = m_elements.next;
  for (int32_t i = 0; i < index; ++i) node = node->next;
  return node;
}

void LinkedList::linkBefore(Node* place, const IVQUnknown* element) {
  if (m_count == std::numeric_limits<int32_t>::max()) throw RangeErrorException();
  // Allocated before any neighbour changes, so a failed allocation leaves the ring intact.
  Node* node = new Node{place, place->previous, hold(element)};
  place->previous->next = node;
  place->previous = node;
  ++m_count;
}

bool LinkedList::add(const IVQUnknown* element) {
  linkBefore(&m_elements, element);
  return true;
}

bool LinkedList::add(int32_t index, const IVQUnknown* element) {
  checkIndex(index, m_count, true);
  linkBefore(nodeAt(index), element);
  ++m_modCount;
  return true;
}

Element LinkedList::remove(int32_t index) {
  checkIndex(index, m_count, false);
  Node* node = nodeAt(index);
  node->previous->next = node->next;
  node->next->previous = node->previous;
  --m_count;
  ++m_modCount;
  Element removed = std::move(node->element);
  delete node;
  return removed;
}

Element LinkedList::get(int32_t index) const {
  checkIndex(index, m_count, false);
  return nodeAt(index)->element;
}

Element LinkedList::set(int32_t index, const IVQUnknown* element) {
  checkIndex(index, m_count, false);
  Node* node = nodeAt(index);
  Element replaced = std::exchange(node->element, hold(element));
  ++m_modCount;
  return replaced;
}

void LinkedList::clear() {
  Node* node = m_elements.next;
  // The ring is closed before the nodes are deleted, so code run by a released element sees an
  // empty list.
  m_elements.next = m_elements.previous = &m_elements;
  m_count = 0;
  ++m_modCount;
  while (node != &m_elements) {
    Node* next = node->next;
    delete node;
    node = next;
  }
}

}  // namespace vq::collections::pcom
