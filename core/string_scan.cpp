#include "core/string_scan.h"

#include <emmintrin.h>

namespace vq::core {
namespace {

constexpr uintptr_t kPage = 4096;  // the smallest page of x86-64
constexpr uintptr_t kBlock = 16;

// Bit 2k and 2k+1 are set for each unit k of the 16-byte block that is 0. Reads the
// whole aligned block, past the text's end but never past its page: unchecked like its
// callers (clang would otherwise check it where it is inlined).
__attribute__((no_sanitize("address", "thread"))) inline unsigned zero_units(const void* block) {
  __m128i v = _mm_load_si128(static_cast<const __m128i*>(block));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())));
}

// True when 16 bytes read at `address` stay inside its page.
inline bool block_fits_page(const char16_t* address) {
  return (reinterpret_cast<uintptr_t>(address) & (kPage - 1)) <= kPage - kBlock;
}

inline int32_t order(char16_t x, char16_t y) { return x == y ? 0 : x < y ? -1 : 1; }

}  // namespace

size_t wide_length_plain(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

__attribute__((no_sanitize("address", "thread"))) size_t wide_length_blocks(const char16_t* text) {
  auto address = reinterpret_cast<uintptr_t>(text);
  if (address & 1) return wide_length_plain(text);  // not a char16_t address: no unit lanes
  // Aligned blocks never cross a page. The first one may begin before the text: its
  // units before the text are shifted out.
  const char* block = reinterpret_cast<const char*>(address & ~(kBlock - 1));
  unsigned mask = zero_units(block) >> (address & (kBlock - 1));
  if (mask != 0) return static_cast<size_t>(__builtin_ctz(mask)) / 2;
  do {
    block += kBlock;
    mask = zero_units(block);
  } while (mask == 0);
  return static_cast<size_t>(block + __builtin_ctz(mask) - reinterpret_cast<const char*>(text)) / 2;
}

int32_t wide_compare_plain(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

__attribute__((no_sanitize("address", "thread"))) int32_t wide_compare_blocks(const char16_t* a, const char16_t* b) {
  const __m128i zero = _mm_setzero_si128();
  for (;;) {
    if (block_fits_page(a) && block_fits_page(b)) {
      __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
      __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
      // The first unit that differs or ends a; units after it are never looked at.
      __m128i stop =
          _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi16(va, vb), _mm_set1_epi16(-1)), _mm_cmpeq_epi16(va, zero));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
      if (mask != 0) {
        unsigned k = static_cast<unsigned>(__builtin_ctz(mask)) / 2;
        return order(a[k], b[k]);
      }
      a += kBlock / 2;
      b += kBlock / 2;
    } else {
      // Near the end of a page: one unit at a time until both blocks fit again.
      if (*a != *b) return *a < *b ? -1 : 1;
      if (*a == 0) return 0;
      ++a;
      ++b;
    }
  }
}

}  // namespace vq::core
