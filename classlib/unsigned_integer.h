// vq::UnsignedInteger: the common base of the unsigned fixed-width numbers
// (vq::UInteger16, vq::UInteger32, and the registered-only vq::UInteger8 and
// UInteger64).
//
// Adds nothing to vq::Number; it exists so that code and the class registry can tell
// the unsigned family apart. Abstract; no state, so any thread may use it. Nothing
// here blocks.
#pragma once

#include "classlib/number.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API UnsignedInteger : public Number {
 public:
  UnsignedInteger() = default;
  UnsignedInteger(const UnsignedInteger&) = default;
  ~UnsignedInteger() override;
};

}  // namespace vq
