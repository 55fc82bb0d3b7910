// vq::SignedInteger: the common base of the signed fixed-width numbers
// (vq::Integer32, and the registered-only vq::Integer8, Integer16 and Integer64).
//
// Adds nothing to vq::Number; it exists so that code and the class registry can tell
// the signed family apart. Abstract; no state, so any thread may use it. Nothing here
// blocks.
#pragma once

#include "classlib/number.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API SignedInteger : public Number {
 public:
  SignedInteger() = default;
  SignedInteger(const SignedInteger&) = default;
  ~SignedInteger() override;
};

}  // namespace vq
