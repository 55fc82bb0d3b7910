// vq::Str1Static: a light string over constant text (a literal), read without copying.
// A write first moves the text to a buffer of its own, so the constant text is never
// written; copies of the text get their own characters. Same rules as vq::Str1: one
// thread at a time, nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/str1.h"
#include "classlib/str_buf1.h"

namespace vq {

class Str1Static : public Str1 {
 public:
  // `text` has `length` characters and lives at least as long as the string.
  Str1Static(const char16_t* text, int32_t length) : m_static(const_cast<char16_t*>(text), length, 0) {
    m_static.initStaticInstance(false);
    adoptBuffer(&m_static);
    // A third reference: the buffer never counts as privately held, so nothing
    // writes into the constant text.
    m_static.AddRef();
    m_length = length;
  }
  template <int32_t N>
  explicit Str1Static(const char16_t (&literal)[N]) : Str1Static(literal, N - 1) {}
  Str1Static(const Str1Static&) = delete;
  Str1Static& operator=(const Str1Static&) = delete;
  ~Str1Static() override { dropBuffer(); }

 private:
  StrBuf1 m_static;
};

}  // namespace vq
