// vq::Str1Embedded: a light string that owns an embedded buffer (made by a subclass,
// vq::Str1Fixed<N>) and switches back to it whenever a text fits, so short texts are
// written without allocating. Same rules as vq::Str1: one thread at a time, nothing
// blocks.
#pragma once

#include <cstdint>

#include "classlib/str1.h"
#include "classlib/str_buf1.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API Str1Embedded : public Str1 {
 public:
  // The embedded buffer when it is not the current buffer and, asked exclusively, is
  // privately held with at least `capacity` characters; else null.
  StrBuf1* fastAllocBuffer(int32_t capacity) override;

 protected:
  // `embedded` lives inside the subclass, which makes it static and current.
  explicit Str1Embedded(StrBuf1* embedded) : m_embedded(embedded) {}
  Str1Embedded(const Str1Embedded&) = delete;
  Str1Embedded& operator=(const Str1Embedded&) = delete;

  StrBuf1* m_embedded;  // not owned: a member of the subclass
};

}  // namespace vq
