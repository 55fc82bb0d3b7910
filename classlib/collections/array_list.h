// ArrayList: a list backed by one contiguous growable array of element references
// (null allowed). It owns one reference per element. Appending with add(element)
// leaves the modification count alone, so it never invalidates iterators or views;
// positional add, remove, set and clear raise it. Not thread-safe; nothing blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/collections/abstract_list.h"
#include "classlib/vqcl_api.h"

namespace vq::collections::pcom {

class VQCL_API ArrayList : public AbstractList {
 public:
  ArrayList() = default;
  ~ArrayList() override;

  using AbstractList::add;
  using AbstractList::remove;
  int32_t getSize() const override { return static_cast<int32_t>(m_elements.size()); }
  bool add(const IVQUnknown* element) override;
  bool add(int32_t index, const IVQUnknown* element) override;
  Element remove(int32_t index) override;
  Element get(int32_t index) const override;
  Element set(int32_t index, const IVQUnknown* element) override;
  void clear() override;

 private:
  void checkRoom() const;

  std::vector<Element> m_elements;
};

}  // namespace vq::collections::pcom
