#include "classlib/collections/array_list.h"

#include <limits>

#include "classlib/exceptions.h"

namespace vq::collections::pcom {

ArrayList::~ArrayList() = default;

void ArrayList::checkRoom() const {
  // Sizes and indexes are 32-bit: the list holds at most INT32_MAX elements.
  if (m_elements.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw RangeErrorException();
}

bool ArrayList::add(const IVQUnknown* element) {
  checkRoom();
  m_elements.push_back(hold(element));
  return true;
}

bool ArrayList::add(int32_t index, const IVQUnknown* element) {
  checkIndex(index, getSize(), true);
  checkRoom();
  m_elements.insert(m_elements.begin() + index, hold(element));
  ++m_modCount;
  return true;
}

Element ArrayList::remove(int32_t index) {
  checkIndex(index, getSize(), false);
  Element removed = std::move(m_elements[index]);
  m_elements.erase(m_elements.begin() + index);
  ++m_modCount;
  return removed;
}

Element ArrayList::get(int32_t index) const {
  if (index < 0 || index >= getSize()) throw RangeErrorException();
  return m_elements[index];
}

Element ArrayList::set(int32_t index, const IVQUnknown* element) {
  checkIndex(index, getSize(), false);
  Element replaced = std::exchange(m_elements[index], hold(element));
  ++m_modCount;
  return replaced;
}

void ArrayList::clear() {
  // From the last to the first through the positional remove, then one more raise, so
  // that clearing an empty list still invalidates its iterators.
  for (int32_t i = getSize() - 1; i >= 0; --i) remove(i);
  ++m_modCount;
}

}  // namespace vq::collections::pcom
