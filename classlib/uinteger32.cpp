/*
 * Converts and compares one stored 32-bit value, with radix text made by way of the big integer.
 */
#include "classlib/uinteger32.h"

#include "classlib/math/big_decimal.h"
#include "classlib/math/big_integer.h"
#include "classlib/string.h"

namespace vq {

UInteger32::~UInteger32() = default;

int64_t UInteger32::longValue() const { return m_value; }

double UInteger32::doubleValue() const { return m_value; }

int32_t UInteger32::compareTo(const Object* other) const {
  if (other == this) return 0;
  // A plain int32 difference could wrap and reverse the order: 3000000000 against 0 has to give
  // 2147483647, not a negative number.
  return clampedDifference(m_value, asNumber(other).uint32Value());
}

String UInteger32::toString() const { return String::valueOf(m_value); }

math::BigInteger UInteger32::toBigInteger() const {
  const uint64_t value = uint64Value();
  return math::BigInteger(static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}

String UInteger32::toStringInRadix(int32_t radix) const { return toBigInteger().toString(radix); }

}  // namespace vq
