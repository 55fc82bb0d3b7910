// LinkedList: a list backed by a doubly linked ring of nodes with a sentinel, each
// node holding one element reference (null allowed). Positional operations walk from
// the first node. Appending leaves the modification count alone; positional add,
// remove, set and clear raise it. Not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/collections/abstract_list.h"
#include "classlib/vqcl_api.h"

namespace vq::collections::pcom {

class VQCL_API LinkedList : public AbstractList {
 public:
  LinkedList();
  // An empty list that then takes c's elements in c's iteration order.
  explicit LinkedList(const Collection& c);
  ~LinkedList() override;

  using AbstractList::add;
  using AbstractList::remove;
  int32_t getSize() const override { return m_count; }
  bool add(const IVQUnknown* element) override;
  bool add(int32_t index, const IVQUnknown* element) override;
  Element remove(int32_t index) override;
  Element get(int32_t index) const override;
  Element set(int32_t index, const IVQUnknown* element) override;
  void clear() override;

 private:
  struct Node {
    Node* next;
    Node* previous;
    Element element;
  };

  Node* nodeAt(int32_t index) const;  // index == size gives the sentinel
  void linkBefore(Node* place, const IVQUnknown* element);

  Node m_elements;  // the sentinel of the ring
  int32_t m_count = 0;
};

}  // namespace vq::collections::pcom
