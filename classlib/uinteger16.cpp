/*
 * Widens the one stored 16-bit value into the other number forms; text in a radix takes the way
 * through the big integer.
 */
#include "classlib/uinteger16.h"

#include "classlib/math/big_decimal.h"
#include "classlib/math/big_integer.h"
#include "classlib/string.h"

namespace vq {

UInteger16::UInteger16(const String& text) : m_value(static_cast<uint16_t>(parseUInt32(text, 10))) {}

UInteger16::~UInteger16() = default;

int64_t UInteger16::longValue() const { return m_value; }

double UInteger16::doubleValue() const { return m_value; }

int32_t UInteger16::compareTo(const Object* other) const {
  if (other == this) return 0;
  // After widening, the difference stays within -65535 to 65535, so the sign is right: 3 against 5
  // gives -2.
  return static_cast<int32_t>(m_value) - static_cast<int32_t>(asNumber(other).uint16Value());
}

String UInteger16::toString() const { return String::valueOf(static_cast<uint32_t>(m_value)); }

math::BigInteger UInteger16::toBigInteger() const {
  const uint64_t value = uint64Value();
  return math::BigInteger(static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}

String UInteger16::toStringInRadix(int32_t radix) const { return toBigInteger().toString(radix); }

}  // namespace vq
