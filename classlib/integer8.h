// vq::Integer8: the signed 8-bit boxed number, registered by name only.
//
// The class registry finds it by name, but this library has no code for it: it holds
// no value and cannot be made (abstract, no creator). It exists so that its row of the
// class table names a type of its own. No state; nothing here blocks.
#pragma once

#include "classlib/signed_integer.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API Integer8 : public SignedInteger {
 public:
  ~Integer8() override;
};

}  // namespace vq
