// vq::Str1Local: a light string over a caller's buffer of a given capacity, for text
// known to fit (a longer text moves to a buffer of its own, as for any light string).
// The buffer must outlive the string; copies of its text get their own characters.
// Same rules as vq::Str1: one thread at a time, nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/str1.h"
#include "classlib/str1_embedded.h"
#include "classlib/str_buf1.h"

namespace vq {

class Str1Local : public Str1Embedded {
 public:
  Str1Local(char16_t* buffer, int32_t capacity) : Str1Embedded(&m_local), m_local(buffer, capacity, 0) {
    m_local.initStaticInstance(false);
    adoptBuffer(&m_local);
  }
  Str1Local& operator=(const Str1& other) {
    setTo(other);
    return *this;
  }
  ~Str1Local() override { dropBuffer(); }

 private:
  StrBuf1 m_local;
};

}  // namespace vq
