// vq::Str1Copy: a light string made as a copy of wide text. Same rules as vq::Str1:
// one thread at a time, nothing blocks, allocation failures throw.
#pragma once

#include <cstdint>

#include "classlib/str1.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API Str1Copy : public Str1 {
 public:
  // `count` characters of `text` (-1: up to its first zero).
  explicit Str1Copy(const char16_t* text, int32_t count = -1) { copy(text, count); }
};

}  // namespace vq
