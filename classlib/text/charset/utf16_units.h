// Helpers on UTF-16 code units and code points shared by the UTF converters: surrogate
// tests, pairing and splitting. Pure functions; thread-safe; nothing blocks.
#pragma once

#include <cstdint>

namespace vq::text::charset::utf16 {

inline constexpr uint32_t kMaxCodePoint = 0x10FFFF;
inline constexpr uint32_t kFirstAstral = 0x10000;

constexpr bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool isSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The code point of a high and a low surrogate.
constexpr uint32_t combine(uint32_t high, uint32_t low) {
  return kFirstAstral + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The two units of an astral code point (U+10000..U+10FFFF).
constexpr char16_t highOf(uint32_t codePoint) {
  return static_cast<char16_t>(0xD800 + ((codePoint - kFirstAstral) >> 10));
}
constexpr char16_t lowOf(uint32_t codePoint) {
  return static_cast<char16_t>(0xDC00 + ((codePoint - kFirstAstral) & 0x3FF));
}

}  // namespace vq::text::charset::utf16
