/*
 * Supplies the default conversions, equality, hashing and text parsing shared by the boxed
 * numbers. The signed conversions end in longValue through int8Value, int16Value or int32Value;
 * the unsigned ones first pass through uint64Value. Each step is a virtual call, so a subclass
 * that overrides int32Value also changes intValue and longIntValue, and one that overrides
 * uint32Value also changes the hash. The protected helpers check and compare operands for the
 * subclasses.
 */
#include "classlib/number.h"

#include <limits>

#include "classlib/exceptions.h"
#include "classlib/signed_integer.h"
#include "classlib/string.h"
#include "classlib/unsigned_integer.h"
#include "core/vq_string.h"

namespace vq {

// Out of line, so each class's run-time type lives in the library.
Number::~Number() = default;
SignedInteger::~SignedInteger() = default;
UnsignedInteger::~UnsignedInteger() = default;

int8_t Number::charValue() const { return int8Value(); }
int16_t Number::shortValue() const { return int16Value(); }
int32_t Number::intValue() const { return int32Value(); }
int32_t Number::longIntValue() const { return int32Value(); }
uint8_t Number::unsignedCharValue() const { return uint8Value(); }
uint16_t Number::unsignedShortValue() const { return uint16Value(); }
uint32_t Number::unsignedIntValue() const { return uint32Value(); }
uint32_t Number::unsignedLongValue() const { return uint32Value(); }
float Number::floatValue() const { return static_cast<float>(doubleValue()); }

// Narrowing to a signed type keeps the low bits (two's complement, C++20).
int8_t Number::int8Value() const { return static_cast<int8_t>(longValue()); }
int16_t Number::int16Value() const { return static_cast<int16_t>(longValue()); }
int32_t Number::int32Value() const { return static_cast<int32_t>(longValue()); }
uint8_t Number::uint8Value() const { return static_cast<uint8_t>(uint64Value()); }
uint16_t Number::uint16Value() const { return static_cast<uint16_t>(uint64Value()); }
uint32_t Number::uint32Value() const { return static_cast<uint32_t>(uint64Value()); }
uint64_t Number::uint64Value() const { return static_cast<uint64_t>(longValue()); }

// The receiver's compareTo decides, so a and b may be equal when asked one way and differ when
// asked the other.
bool Number::equals(const Object* other) const { return compareTo(other) == 0; }

uint32_t Number::hashCode() const { return unsignedLongValue(); }

uint32_t Number::parseUInt32(const char16_t* text, int32_t radix) {
  // The core's reading follows the "C" locale's rules whatever the process's locale.
  return VQStrToULW(text, nullptr, radix);
}

uint32_t Number::parseUInt32(const String& text, int32_t radix) { return parseUInt32(text.getData(), radix); }

int32_t Number::parseInt32(const String& text) {
  const int32_t length = text.getLength();
  const char16_t* data = text.getData();
  const bool negative = length > 0 && data[0] == u'-';
  const int32_t first = length > 0 && (negative || data[0] == u'+') ? 1 : 0;
  // Catches the empty text (0 == 0) and a lone sign (1 == 1) before the loop, which would
  // otherwise give 0 for both.
  if (length == first) throw Exception(u"not a decimal integer: " + text);
  // Accumulated as a magnitude in 64 bits, so INT32_MIN needs no special case.
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t magnitude = 0;
  for (int32_t i = first; i < length; ++i) {
    const char16_t c = data[i];
    if (c < u'0' || c > u'9') throw Exception(u"not a decimal integer: " + text);
    magnitude = magnitude * 10 + (c - u'0');
    // Checked after every digit, so the magnitude is at most 2147483648 before the next
    // multiplication and cannot overflow 64 bits however long the text is. Leading zeros leave it
    // at 0 and are accepted in any number.
    if (magnitude > limit) throw Exception(u"integer out of the 32-bit range: " + text);
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

const Number& Number::asNumber(const Object* other) {
  // dynamic_cast of a null pointer gives null, so a null object takes the same failure path as a
  // wrong type.
  const auto* number = dynamic_cast<const Number*>(other);
  if (!number) throw CastFailedException();
  return *number;
}

int32_t Number::clampedDifference(int64_t value, int64_t other) {
  // Callers pass 32-bit values, so the 64-bit difference itself cannot overflow.
  int64_t difference = value - other;
  // For example 2147483647 - (-1) is 2147483648, one too many for int32_t, and becomes 2147483647.
  if (difference > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (difference < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(difference);
}

}  // namespace vq
