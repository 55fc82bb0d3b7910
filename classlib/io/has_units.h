// The argument check of the counted stream, reader and writer calls. Internal to the
// library; stateless.
#pragma once

#include <cstdint>

#include "classlib/result_exception.h"

namespace vq::io::detail {

// Whether a counted call has units to move: false for a count of 0 or less;
// vq::ResultException E_POINTER for a null array with a positive count.
inline bool hasUnits(const void* array, int32_t count) {
  if (count <= 0) return false;
  if (!array) throw ResultException(E_POINTER);
  return true;
}

}  // namespace vq::io::detail
