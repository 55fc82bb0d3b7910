// The page hash both cache levels share: the slot count from the level-1 size and the
// slot of (file handle, page). Pure functions.
#pragma once

#include <cstdint>

// The largest prime not above (size in KB x 1,024) / 512; 7 when that is 10 or less.
inline uint32_t PageHashSlotCount(uint64_t sizeKb) {
  uint64_t n = sizeKb * 2;
  if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
  if (n <= 10) return 7;
  for (;; --n) {
    bool prime = n % 2 != 0;
    for (uint64_t d = 3; prime && d * d <= n; d += 2) prime = n % d != 0;
    if (prime) return uint32_t(n);
  }
}

// The 8 bits of a byte in reverse order.
constexpr uint32_t PageHashReverse(uint32_t byte) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) r |= ((byte >> i) & 1) << (7 - i);
  return r;
}

struct PageHashReversed {
  uint8_t of[256];
  constexpr PageHashReversed() : of() {
    for (uint32_t b = 0; b < 256; ++b) of[b] = uint8_t(PageHashReverse(b));
  }
};
inline constexpr PageHashReversed kPageHashReversed{};

// (page + (R(handle & 0xFF) x slots >> 8)) mod slots, in unsigned 32 bits.
inline uint32_t PageHashSlot(uint32_t handle, uint32_t page, uint32_t slots) {
  uint32_t spread = kPageHashReversed.of[handle & 0xFF] * slots >> 8;
  return (page + spread) % slots;
}
