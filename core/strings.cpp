// Lengths, comparison, copies, searches, case mapping and the tokeniser of
// vq_string.h. Number and ANSI conversion are in string_convert.cpp.
#include <wctype.h>

#include <cstring>
#include <string_view>

#include "core/string_scan.h"
#include "core/vq_string.h"

namespace {

// Static storage keeps the pointer that text_or_empty returns valid after the call, so callers can
// scan it like any other terminated text.
constexpr char16_t kEmptyWide[1] = {0};
constexpr char kEmptyNarrow[1] = {0};

// Null text counts as the empty text.
inline const char16_t* text_or_empty(const char16_t* text) { return text ? text : kEmptyWide; }
inline const char* text_or_empty(const char* text) { return text ? text : kEmptyNarrow; }

// The parameter is wint_t so that a mapping result is tested before it is narrowed: 0x1D800 cut to
// 16 bits would look like 0xD800.
inline bool is_surrogate(wint_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Outside ASCII the C runtime locale decides; a mapping that leaves the 16-bit range
// or lands on a surrogate would corrupt UTF-16, so the character stays as it is.
inline char16_t map_outside_ascii(char16_t c, wint_t (*map)(wint_t)) {
  // Half of a pair is no character of its own, so the locale is not asked about it.
  if (is_surrogate(c)) return c;
  wint_t r = map(c);
  if (r > 0xFFFF || is_surrogate(r)) return c;
  return static_cast<char16_t>(r);
}

inline char16_t upper(char16_t c) {
  // ASCII is settled before the locale is consulted, so 'i' (0x69) becomes 'I' (0x49) even where
  // the locale maps it elsewhere, as Turkish does.
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  return map_outside_ascii(c, towupper);
}

inline char16_t lower(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  return map_outside_ascii(c, towlower);
}

// Sanitized builds scan unit by unit, so that the sanitizers see every unit read and
// catch a caller's unterminated text; other builds scan eight units per step.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline size_t wide_length(const char16_t* text) { return vq::core::wide_length_plain(text); }
inline int32_t wide_compare(const char16_t* a, const char16_t* b) { return vq::core::wide_compare_plain(a, b); }
#else
inline size_t wide_length(const char16_t* text) { return vq::core::wide_length_blocks(text); }
inline int32_t wide_compare(const char16_t* a, const char16_t* b) { return vq::core::wide_compare_blocks(a, b); }
#endif

// A plain cast would wrap: a length of 0x100000001 would come out as 1 instead of UINT32_MAX.
inline uint32_t saturate_32(size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

// True for a non-zero unit of the delimiter set (the terminator is never a delimiter).
inline bool is_delimiter(char16_t c, const char16_t* delimiters) {
  if (c == 0) return false;
  for (const char16_t* d = delimiters; *d; ++d) {
    if (*d == c) return true;
  }
  return false;
}

}  // namespace

size_t VQStrLenA(const char* text) { return text ? std::strlen(text) : 0; }

size_t VQStrLenW(const char16_t* text) { return text ? wide_length(text) : 0; }

uint32_t VQStrLenA_32(const char* text) { return saturate_32(VQStrLenA(text)); }

uint32_t VQStrLenW_32(const char16_t* text) { return saturate_32(VQStrLenW(text)); }

int32_t VQStrCmpW(const char16_t* a, const char16_t* b) {
  // The terminator (0) is below every unit, so a text that ends first is smaller.
  return wide_compare(text_or_empty(a), text_or_empty(b));
}

// Unlike VQStrCmpW, the result is the difference of the two lowered units, not just its sign: '['
// against 'a' gives 0x5B - 0x61 = -6.
int32_t VQStrNICmpW(const char16_t* a, const char16_t* b, size_t n) {
  a = text_or_empty(a);
  b = text_or_empty(b);
  for (size_t i = 0; i < n; ++i) {
    char16_t x = lower(a[i]);
    char16_t y = lower(b[i]);
    if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
    // Here x equals y, so both texts end at this unit. Without this exit an n beyond their length
    // would read past the terminators.
    if (x == 0) return 0;
  }
  return 0;
}

int32_t VQStrNICmpA(const char* a, const char* b, size_t n) {
  a = text_or_empty(a);
  b = text_or_empty(b);
  // The cast to unsigned char makes bytes from 0x80 up sort above ASCII whether or not char is
  // signed. Only A to Z are folded, so the locale plays no part and UTF-8 bytes compare as they
  // stand.
  auto fold = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + 32 : u;
  };
  for (size_t i = 0; i < n; ++i) {
    int x = fold(a[i]);
    int y = fold(b[i]);
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

char16_t* VQStrCpyW(char16_t* destination, const char16_t* source) {
  if (!destination) return nullptr;
  source = text_or_empty(source);
  char16_t* d = destination;
  // The unit is stored before it is tested, so the terminator is copied too. The destination needs
  // room for the length plus one, and must not begin inside the source text, or the terminator
  // would be overwritten before it is read.
  while ((*d++ = *source++) != 0) {
  }
  return destination;
}

char* VQStrCpyA(char* destination, const char* source) {
  if (!destination) return nullptr;
  return std::strcpy(destination, text_or_empty(source));
}

char16_t* VQStrNCpyW(char16_t* destination, const char16_t* source, size_t n) {
  if (!destination) return nullptr;
  source = text_or_empty(source);
  size_t i = 0;
  // Both loops share i. For "ab" and n = 5 the first writes units 0 and 1 and the second zeros 2
  // to 4; when the text has n units or more, the second never runs and no terminator is written.
  for (; i < n && source[i] != 0; ++i) destination[i] = source[i];
  for (; i < n; ++i) destination[i] = 0;
  return destination;
}

char16_t* VQStrCatW(char16_t* destination, const char16_t* source) {
  if (!destination) return nullptr;
  // The destination must already hold a terminated text, since its length decides where the copy
  // starts.
  VQStrCpyW(destination + wide_length(destination), source);
  return destination;
}

char* VQStrChrA(const char* text, int32_t character) {
  if (!text) return nullptr;
  return const_cast<char*>(std::strchr(text, character));
}

char16_t* VQStrChrW(const char16_t* text, char16_t character) {
  if (!text) return nullptr;
  for (;; ++text) {
    // Testing for a match before the end lets a search for 0 return the terminator's address.
    if (*text == character) return const_cast<char16_t*>(text);
    if (*text == 0) return nullptr;
  }
}

char16_t* VQStrRChrW(const char16_t* text, char16_t character) {
  if (!text) return nullptr;
  const char16_t* found = nullptr;
  for (;; ++text) {
    if (*text == character) found = text;
    if (*text == 0) return const_cast<char16_t*>(found);
  }
}

char16_t* VQStrStrW(const char16_t* text, const char16_t* needle) {
  if (!text) return nullptr;
  // An empty needle matches at the start, and a null one is treated the same.
  if (!needle || *needle == 0) return const_cast<char16_t*>(text);
  std::u16string_view haystack(text);
  size_t at = haystack.find(std::u16string_view(needle));
  return at == std::u16string_view::npos ? nullptr : const_cast<char16_t*>(text + at);
}

char16_t VQToUpperW(char16_t character) { return upper(character); }

char16_t VQToLowerW(char16_t character) { return lower(character); }

char16_t* VQStrToUpperW(char16_t* text) {
  if (!text) return nullptr;
  // Each unit maps to exactly one unit, so the length stays the same and the text can be changed
  // in place.
  for (char16_t* p = text; *p; ++p) *p = upper(*p);
  return text;
}

char16_t* VQStrToLowerW(char16_t* text) {
  if (!text) return nullptr;
  for (char16_t* p = text; *p; ++p) *p = lower(*p);
  return text;
}

// The caller's cursor is the only state kept between calls, so several texts can be split in
// turns. The text is modified: for "a  b" split at blanks, the first call returns "a" and leaves
// the cursor at index 2, and the next skips that blank and returns "b".
char16_t* VQStrTokW(char16_t** cursor, const char16_t* delimiters) {
  if (!cursor || !*cursor) return nullptr;
  delimiters = text_or_empty(delimiters);
  char16_t* p = *cursor;
  while (is_delimiter(*p, delimiters)) ++p;
  if (*p == 0) {
    *cursor = p;
    return nullptr;
  }
  char16_t* token = p;
  while (*p != 0 && !is_delimiter(*p, delimiters)) ++p;
  // The delimiter becomes the token's terminator and is stepped over. At the text's own end p
  // stays put, so the next call finds 0 and returns null.
  if (*p != 0) *p++ = 0;
  *cursor = p;
  return token;
}
