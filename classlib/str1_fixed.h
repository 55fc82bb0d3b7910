// vq::Str1Fixed<N>: a light string with N characters of room inside itself; it writes
// there until a text needs more and returns there when a later text fits. Copies of
// its text made while it uses the embedded room get their own characters, since that
// room dies with it. Same rules as vq::Str1: one thread at a time, nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/str1.h"
#include "classlib/str1_embedded.h"
#include "classlib/str_buf1_fixed.h"

namespace vq {

template <int32_t N = 128>
class Str1Fixed : public Str1Embedded {
 public:
  // Empty, over the embedded buffer: static (the owner's reference) and current (a
  // second reference).
  Str1Fixed() : Str1Embedded(&m_fixed) {
    m_fixed.initStaticInstance(false);
    adoptBuffer(&m_fixed);
  }
  explicit Str1Fixed(const char16_t* text, int32_t count = -1) : Str1Fixed() { copy(text, count); }
  explicit Str1Fixed(const Str1& other) : Str1Fixed() { setTo(other); }
  Str1Fixed(const Str1Fixed& other) : Str1Fixed() { setTo(other); }
  Str1Fixed& operator=(const Str1& other) {
    setTo(other);
    return *this;
  }
  Str1Fixed& operator=(const Str1Fixed& other) {
    setTo(other);
    return *this;
  }
  // The current buffer goes before the embedded one is destroyed.
  ~Str1Fixed() override { dropBuffer(); }

 private:
  StrBuf1Fixed<N> m_fixed;
};

}  // namespace vq
