// The substitution of a UTF or AMP-7 decoder as its convert loop uses it: mode and
// characters, read once per call. A view of the converter's fields (not owned); used
// by one thread within one convert call; nothing blocks.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vq::text::charset {

class UtfDecoderSubstitution {
 public:
  UtfDecoderSubstitution(bool enabled, const char16_t* chars, int32_t length)
      : m_enabled(enabled), m_chars(chars), m_length(length) {}

  bool enabled() const { return m_enabled; }
  // Writes the characters when they fit (room for exactly their number is enough,
  // so a reader never waits on a substitution); false, writing nothing, otherwise.
  bool write(char16_t*& out, const char16_t* outEnd) const {
    if (outEnd - out < m_length) return false;
    out = std::copy_n(m_chars, m_length, out);
    return true;
  }

 private:
  bool m_enabled;
  const char16_t* m_chars;
  int32_t m_length;
};

}  // namespace vq::text::charset
