// Helpers shared by the sources of vq::String: length limits and the scanning
// kernels over UTF-16 units. Internal to the library; stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vq::string_internal {

// The longest text: its room (with the terminator) still rounds up to a multiple of 16
// inside the 32-bit capacity of a buffer.
inline constexpr int32_t kMaxLength = INT32_MAX - 16;

[[noreturn]] void throwTooLong();

// Room for `length` characters and the terminator (a negative length counts as 0);
// the standard allocation failure beyond kMaxLength.
inline int32_t roomFor(int64_t length) {
  if (length < 0) return 1;
  if (length > kMaxLength) throwTooLong();
  return static_cast<int32_t>(length + 1);
}

size_t measureText(const char16_t* text);

// `length`, or for a negative one the length up to the text's first zero; 0 for a
// null text. The standard allocation failure beyond kMaxLength.
inline int32_t resolveLength(const char16_t* text, int32_t length) {
  if (!text) return 0;
  if (length >= 0) return length;
  size_t measured = measureText(text);
  if (measured > static_cast<size_t>(kMaxLength)) throwTooLong();
  return static_cast<int32_t>(measured);
}

// The index of the first `unit` in data[0, count), or -1. Four units at a time: a lane
// equal to `unit` becomes zero after the XOR, and the classic zero-lane test finds it.
inline ptrdiff_t findUnit(const char16_t* data, ptrdiff_t count, char16_t unit) {
  constexpr uint64_t kLow = 0x0001000100010001ull;
  constexpr uint64_t kHigh = 0x8000800080008000ull;
  const uint64_t pattern = kLow * unit;
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof(word));
    word ^= pattern;
    if ((word - kLow) & ~word & kHigh) break;
  }
  for (; i < count; ++i) {
    if (data[i] == unit) return i;
  }
  return -1;
}

// The index of the first unit where a[0, count) and b[0, count) differ, or count.
inline ptrdiff_t firstDifference(const char16_t* a, const char16_t* b, ptrdiff_t count) {
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, sizeof(x));
    std::memcpy(&y, b + i, sizeof(y));
    if (x != y) break;
  }
  for (; i < count; ++i) {
    if (a[i] != b[i]) return i;
  }
  return count;
}

}  // namespace vq::string_internal
