// vq::UInteger16: a boxed unsigned 16-bit number.
//
// Holds its value and never changes it, so any thread may read it. Made from a value
// or from decimal text, which keeps the low 16 bits of what vq::Number::parseUInt32
// reads ("70000" holds 4464; text without leading digits holds 0). toString is the
// decimal text ("C" locale). compareTo orders by the other number's uint16Value.
// Errors: compareTo and equals with an object that is not a number throw
// vq::CastFailedException. Nothing here blocks.
#pragma once

#include <cstdint>

#include "classlib/unsigned_integer.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API UInteger16 : public UnsignedInteger {
 public:
  explicit UInteger16(uint16_t value) : m_value(value) {}
  // parseUInt32(text, 10) cut to 16 bits.
  explicit UInteger16(const String& text);
  UInteger16(const UInteger16&) = default;
  ~UInteger16() override;

  int64_t longValue() const override;
  double doubleValue() const override;

  // 0 for the same object; otherwise this value minus the other's uint16Value, both
  // widened to 32 bits (never overflows).
  int32_t compareTo(const Object* other) const override;
  // The decimal text.
  String toString() const override;

  // The big integer of uint64Value (unsigned).
  math::BigInteger toBigInteger() const override;
  // The text of toBigInteger in `radix` (2-36; any other radix throws
  // vq::Exception "Number Format Exception").
  virtual String toStringInRadix(int32_t radix) const;

 private:
  uint16_t m_value;
};

}  // namespace vq
