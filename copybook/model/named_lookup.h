// The name look-up of the model's lists: walks a list from its first element and
// answers 1 at the first element whose name equals `name` without regard to case,
// else 0. `Name` reads an element's name. Stateless.
#pragma once

#include <cstdint>

#include "classlib/collections/typed_collections.h"
#include "classlib/string.h"

namespace copybook::model {

template <class T, class Name>
int16_t hasNamed(const CVQObjectList<T>& list, const vq::String& name, Name nameOf) {
  const int32_t size = list.getSize();
  for (int32_t i = 0; i < size; ++i) {
    vq::Reference<T> element = list.get(i);
    if (element && nameOf(*element).equals(name, true)) return 1;
  }
  return 0;
}

template <class T>
int16_t hasNamed(const CVQObjectList<T>& list, const vq::String& name) {
  return hasNamed(list, name, [](const T& element) -> const vq::String& { return element.getName(); });
}

}  // namespace copybook::model
