/*
 * Checks decimal text while the boxed number is being made, then answers its wider, textual and
 * ordering views from the one stored value.
 */
#include "classlib/integer32.h"

#include <cstdint>

#include "classlib/exception.h"
#include "classlib/string.h"

namespace vq {

namespace {

// The value of "-?[0-9]+" within the 32-bit range; any other text throws.
int32_t decimalValue(const String& text) {
  // "+5" throws here without reaching Number::parseInt32; empty text skips the character test and
  // goes to the parser.
  if (text.getLength() > 0 && text.getData()[0] == u'+') throw Exception(u"not a decimal integer: " + text);
  return Number::parseInt32(text);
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
