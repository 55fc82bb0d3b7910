// Boxed integers as container elements, for the collections' tests: -1 stands for a
// null element when a value is read back.
#pragma once

#include <cstdint>

#include "classlib/collections/interfaces.h"
#include "classlib/integer32.h"
#include "classlib/reference.h"

namespace vq::collections::testing {

inline Reference<Integer32> box(int32_t value) { return Reference<Integer32>(new Integer32(value)); }

inline int32_t unbox(const pcom::Element& element) {
  return element ? dynamic_cast<Integer32*>(element.get())->intValue() : -1;
}

inline int32_t unbox(const Reference<Object>& element) {
  return element ? dynamic_cast<Integer32*>(element.get())->intValue() : -1;
}

}  // namespace vq::collections::testing
