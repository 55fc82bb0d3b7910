// The name look-ups of the model: names equal without regard to case, as
// vq::String::equals with case ignored has them, and the walks of a list from its
// first element to the first element of that name. Stateless.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/collections/typed_collections.h"
#include "classlib/string.h"

namespace copybook::model {

// vq::String::equals with case ignored, on `length` units at `x` and at `y`, with
// ASCII text compared here: the look-ups compare each new name with every name before
// it, and names are nearly always ASCII.
inline bool sameName(const char16_t* x, const char16_t* y, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    char16_t c = x[i];
    char16_t d = y[i];
    if ((c | d) >= 0x80) return vq::String(x, length).equals(vq::String(y, length), true);
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (d >= u'A' && d <= u'Z') d = static_cast<char16_t>(d + 32);
    if (c != d) return false;
  }
  return true;
}

inline bool sameName(const vq::String& a, const vq::String& b) {
  const int32_t length = a.getLength();
  return length == b.getLength() && sameName(a.getData(), b.getData(), length);
}

// The walk over plain pointers to a list's elements (which the list keeps alive):
// their names as they are now, without a reference and a cast per element.
template <class T>
int16_t hasNamed(const std::vector<const T*>& elements, const vq::String& name) {
  for (const T* element : elements) {
    if (element && sameName(element->getName(), name)) return 1;
  }
  return 0;
}

template <class T, class Name>
int16_t hasNamed(const CVQObjectList<T>& list, const vq::String& name, Name nameOf) {
  const int32_t size = list.getSize();
  for (int32_t i = 0; i < size; ++i) {
    vq::Reference<T> element = list.get(i);
    if (element && sameName(nameOf(*element), name)) return 1;
  }
  return 0;
}

template <class T>
int16_t hasNamed(const CVQObjectList<T>& list, const vq::String& name) {
  return hasNamed(list, name, [](const T& element) -> const vq::String& { return element.getName(); });
}

}  // namespace copybook::model
