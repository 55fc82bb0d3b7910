// vq::UInteger32: a boxed unsigned 32-bit number.
//
// Holds its value and never changes it, so any thread may read it. toString is the
// decimal text ("C" locale). compareTo orders by the other number's uint32Value.
// Errors: compareTo and equals with an object that is not a number throw
// vq::CastFailedException. Nothing here blocks.
#pragma once

#include <cstdint>

#include "classlib/unsigned_integer.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API UInteger32 : public UnsignedInteger {
 public:
  explicit UInteger32(uint32_t value) : m_value(value) {}
  UInteger32(const UInteger32&) = default;
  ~UInteger32() override;

  // The value zero-extended.
  int64_t longValue() const override;
  double doubleValue() const override;

  // 0 for the same object; otherwise this value minus the other's uint32Value, taken
  // in 64 bits and clamped to the int32 range (so 3 against 5 is -2, and 0xFFFFFFFF
  // against 0 is INT32_MAX rather than a wrapped -1).
  int32_t compareTo(const Object* other) const override;
  // The decimal text.
  String toString() const override;

  // The big integer of uint64Value (unsigned).
  math::BigInteger toBigInteger() const override;
  // The text of toBigInteger in `radix` (2-36; any other radix throws
  // vq::Exception "Number Format Exception").
  virtual String toStringInRadix(int32_t radix) const;

 private:
  uint32_t m_value;
};

}  // namespace vq
