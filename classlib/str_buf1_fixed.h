// vq::StrBuf1Fixed<N>: a light-string buffer with its N characters inside itself, for
// embedding in the light string that owns it (vq::Str1Fixed<N>). The owner makes it
// static, so it is never freed by a Release; it goes with its owner. Not thread-safe;
// nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/str_buf1_wrap.h"

namespace vq {

template <int32_t N>
class StrBuf1Fixed : public StrBuf1Wrap {
  static_assert(N > 0 && N <= StrBuf1::kMaxCapacity, "capacity must fit the flags");

 public:
  StrBuf1Fixed() : StrBuf1Wrap(m_chars, N) {}

 private:
  char16_t m_chars[N];
};

}  // namespace vq
