#include "classlib/integer32.h"

#include <cstdint>

#include "classlib/exception.h"
#include "classlib/string.h"

namespace vq {

namespace {

// The value of "-?[0-9]+" within the 32-bit range; any other text throws.
int32_t decimalValue(const String& text) {
  const int32_t length = text.getLength();
  const char16_t* data = text.getData();
  const bool negative = length > 0 && data[0] == u'-';
  const int32_t first = negative ? 1 : 0;
  if (length == first) throw Exception(u"not a decimal integer: " + text);
  // Accumulated as a magnitude in 64 bits, so INT32_MIN needs no special case.
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t magnitude = 0;
  for (int32_t i = first; i < length; ++i) {
    const char16_t c = data[i];
    if (c < u'0' || c > u'9') throw Exception(u"not a decimal integer: " + text);
    magnitude = magnitude * 10 + (c - u'0');
    if (magnitude > limit) throw Exception(u"integer out of the 32-bit range: " + text);
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

Integer32::Integer32(const String& text) : m_value(decimalValue(text)) {}

Integer32::~Integer32() = default;

int64_t Integer32::longValue() const { return m_value; }

double Integer32::doubleValue() const { return m_value; }

int32_t Integer32::compareTo(const Object* other) const {
  if (other == this) return 0;
  return clampedDifference(m_value, asNumber(other).int32Value());
}

String Integer32::toString() const { return String::valueOf(m_value); }

}  // namespace vq
