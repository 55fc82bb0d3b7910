#include "classlib/integer32.h"

#include "classlib/string.h"

namespace vq {

Integer32::~Integer32() = default;

int64_t Integer32::longValue() const { return m_value; }

double Integer32::doubleValue() const { return m_value; }

int32_t Integer32::compareTo(const Object* other) const {
  if (other == this) return 0;
  return clampedDifference(m_value, asNumber(other).int32Value());
}

String Integer32::toString() const { return String::valueOf(m_value); }

}  // namespace vq
