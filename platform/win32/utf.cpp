/*
 * Converts text between UTF-16 and UTF-8, with a bounded copy and ASCII-only comparisons beside
 * it. The three encoding functions go through encode and differ in what they ask for an unpaired
 * surrogate; the two decoding functions go through decode and differ in one flag. decode and
 * is_valid_utf8 both leave the judgement of a multi-byte sequence to decode_sequence, so the
 * validity check and the strict decoder agree. Nothing is remembered between calls.
 */
#include "platform/win32/utf.h"

#include <algorithm>

namespace vqwin {

// Counts UTF-16 units, so a surrogate pair counts as two. `text` must not be null; wide_view tests
// for that before calling.
size_t wide_length(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

namespace {

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

enum class LoneSurrogate { fail, replace, keep };

// UTF-16 to UTF-8, with an unpaired surrogate treated as `lone` says; false only for
// LoneSurrogate::fail.
bool encode(std::u16string_view text, LoneSurrogate lone, std::string& out) {
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate in the last unit fails the bounds test and so falls through to the unpaired
    // case.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // ++i consumes the low half too. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (is_surrogate(c)) {
      if (lone == LoneSurrogate::fail) return false;
      if (lone == LoneSurrogate::replace) c = 0xFFFD;  // `keep` writes its 3-byte form
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// The UTF-8 sequence at `s[i]` (a lead byte of 0x80 or more): its code point and
// length, or false for an invalid sequence. Overlong forms and values past U+10FFFF are
// invalid; surrogate code points too unless `surrogates`.
bool decode_sequence(const unsigned char* s, size_t n, size_t i, bool surrogates, uint32_t& c, size_t& len) {
  unsigned char b = s[i];
  // A stray continuation byte (80 to BF) gets length 0 and is refused below.
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  c = len == 4 ? (b & 0x07) : len == 3 ? (b & 0x0F) : (b & 0x1F);
  // The length test comes before the loop, which could otherwise read past the end of a truncated
  // sequence.
  if (len == 0 || b > 0xF4 || i + len > n) return false;
  for (size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return false;
    c = (c << 6) | (s[i + k] & 0x3F);
  }
  // Smallest code point that needs each length, indexed by `len`. C0 AF decodes to 0x2F, below
  // 0x80, so it is overlong.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return c >= kMin[len] && c <= 0x10FFFF && (surrogates || !is_surrogate(c));
}

std::u16string decode(std::string_view text, bool surrogates) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes (four bytes make two
  // units).
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      out += static_cast<char16_t>(s[i]);
      ++i;
      continue;
    }
    uint32_t c;
    size_t len;
    if (!decode_sequence(s, n, i, surrogates, c, len)) {
      out += u'\uFFFD';
      // Skips the bad lead and the continuation bytes after it, so that they give one U+FFFD
      // together. A byte of another kind is decoded afresh.
      ++i;
      while (i < n && (s[i] & 0xC0) == 0x80) ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      // With `surrogates` set this may append half a pair: ED A0 BD then ED B8 80 append D83D and
      // DE00, which together read as U+1F600.
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

}  // namespace

std::optional<std::string> to_utf8(std::u16string_view text) {
  std::string out;
  if (!encode(text, LoneSurrogate::fail, out)) return std::nullopt;
  return out;
}

std::string to_utf8_replacing(std::u16string_view text) {
  std::string out;
  encode(text, LoneSurrogate::replace, out);
  return out;
}

std::string to_wtf8(std::u16string_view text) {
  std::string out;
  encode(text, LoneSurrogate::keep, out);
  return out;
}

std::u16string to_utf16(std::string_view text) { return decode(text, false); }

std::u16string from_wtf8(std::string_view text) { return decode(text, true); }

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    uint32_t c;
    // Stays 1 for an ASCII byte; decode_sequence overwrites it otherwise.
    size_t len = 1;
    if (s[i] >= 0x80 && !decode_sequence(s, n, i, false, c, len)) return false;
    i += len;
  }
  return true;
}

DWORD copy_out(std::u16string_view text, WCHAR* buffer, DWORD capacity, bool& fits) {
  // Strictly less, to leave room for the terminator: three units need a capacity of four.
  fits = buffer != nullptr && text.size() < capacity;
  if (!fits) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

WCHAR ascii_lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

bool iequals_ascii(std::u16string_view a, std::u16string_view b) {
  // Sizes are compared first because std::equal reads as many units from `b` as `a` has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](WCHAR x, WCHAR y) { return ascii_lower(x) == ascii_lower(y); });
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

bool iends_with_ascii(std::u16string_view text, std::u16string_view suffix) {
  // The size test also keeps the subtraction from wrapping below zero.
  return text.size() >= suffix.size() && iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace vqwin
