// vq::Integer32: a boxed signed 32-bit number.
//
// Made from a value or from decimal text: an optional '-' and the digits 0-9 only,
// within the 32-bit range; any other text (empty, blanks, '+', overflow) throws
// vq::Exception. Holds its value and never changes it, so any thread may read it. toString is the
// decimal text ("C" locale). compareTo orders by the other number's int32Value, so an
// Integer32 compares with any vq::Number through that number's 32-bit view (an
// UInteger32 of 0xFFFFFFFF equals an Integer32 of -1). Errors: compareTo and equals
// with an object that is not a number throw vq::CastFailedException. Nothing here
// blocks.
#pragma once

#include <cstdint>

#include "classlib/signed_integer.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API Integer32 : public SignedInteger {
 public:
  explicit Integer32(int32_t value) : m_value(value) {}
  explicit Integer32(const String& text);
  Integer32(const Integer32&) = default;
  ~Integer32() override;

  // The value sign-extended.
  int64_t longValue() const override;
  double doubleValue() const override;

  // 0 for the same object; otherwise this value minus the other's int32Value, taken
  // in 64 bits and clamped to the int32 range (so 5 against 3 is 2, and INT32_MAX
  // against INT32_MIN is INT32_MAX rather than a wrapped -1).
  int32_t compareTo(const Object* other) const override;
  // The decimal text, "-" for negative values.
  String toString() const override;

 private:
  int32_t m_value;
};

}  // namespace vq
