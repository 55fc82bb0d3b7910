// Number conversion (always the "C" locale's rules) and the ANSI conversions of
// vq_string.h. The ANSI code page is UTF-8, so these are UTF-16 <-> UTF-8 codecs that
// write straight into the caller's buffer, without allocating.
#include <cstdint>

#include "core/vq_string.h"

namespace {

constexpr char16_t kEmptyWide[1] = {0};
constexpr char kEmptyNarrow[1] = {0};
constexpr char16_t kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";

// The "C" locale's white space; other locales' spaces are not number syntax.
inline bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// 0-35 for a digit or letter of either case, 36 for anything else.
inline uint32_t digit_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 36;
}

struct Parsed {
  uint64_t magnitude = 0;  // stops growing once past the limit
  bool negative = false;
  bool overflow = false;
};

// The strtol grammar: white space, sign, prefix, digits. The limits are the largest
// magnitudes that fit with each sign; beyond them the digits are still taken and
// `overflow` is set.
Parsed parse_number(const char16_t* text, char16_t** end, int32_t radix, uint64_t positive_limit,
                    uint64_t negative_limit) {
  Parsed out;
  if (end) *end = const_cast<char16_t*>(text);
  if (!text || radix < 0 || radix == 1 || radix > 36) return out;
  const char16_t* p = text;
  while (is_space(*p)) ++p;
  if (*p == u'+' || *p == u'-') out.negative = *p++ == u'-';
  uint64_t limit = out.negative ? negative_limit : positive_limit;
  bool hex_prefix = p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && digit_value(p[2]) < 16;
  if (radix == 0) radix = hex_prefix ? 16 : p[0] == u'0' ? 8 : 10;
  // "0x" without a hex digit after it is the number 0 followed by the "x".
  if (radix == 16 && hex_prefix) p += 2;
  const char16_t* digits = p;
  for (uint32_t d; (d = digit_value(*p)) < static_cast<uint32_t>(radix); ++p) {
    if (out.overflow) continue;
    out.magnitude = out.magnitude * static_cast<uint32_t>(radix) + d;
    if (out.magnitude > limit) out.overflow = true;
  }
  if (p == digits) return Parsed{};
  if (end) *end = const_cast<char16_t*>(p);
  return out;
}

// Encodes one code point; returns its byte count (1-4).
inline size_t encode_utf8(uint32_t c, unsigned char* out) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the sequence at s (before a terminator) strictly: an overlong form, a
// surrogate, a value past U+10FFFF, a stray continuation byte or a cut sequence is one
// invalid sequence, which gives U+FFFD and ends after the bytes that continue it (the
// stand-in's MultiByteToWideChar reads UTF-8 the same way). Sets `length` to the bytes
// taken. The terminator is never a continuation byte, so nothing past it is read.
uint32_t decode_utf8(const unsigned char* s, size_t& length) {
  unsigned char b = s[0];
  if (b < 0x80) {
    length = 1;
    return b;
  }
  size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  uint32_t c = need == 4 ? (b & 0x07) : need == 3 ? (b & 0x0F) : (b & 0x1F);
  bool ok = need != 0 && b <= 0xF4;
  size_t k = 1;
  for (; ok && k < need; ++k) {
    if (!is_continuation(s[k])) {
      ok = false;
      break;
    }
    c = (c << 6) | (s[k] & 0x3F);
  }
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (ok && (c < kSmallest[need] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
  if (ok) {
    length = need;
    return c;
  }
  length = 1;
  while (is_continuation(s[length])) ++length;
  return 0xFFFD;
}

}  // namespace

int32_t VQStrToLW(const char16_t* text, char16_t** end, int32_t radix) {
  Parsed p = parse_number(text, end, radix, 0x7FFFFFFFull, 0x80000000ull);
  if (p.negative) {
    return p.overflow ? INT32_MIN : static_cast<int32_t>(-static_cast<int64_t>(p.magnitude));
  }
  return p.overflow ? INT32_MAX : static_cast<int32_t>(p.magnitude);
}

uint32_t VQStrToULW(const char16_t* text, char16_t** end, int32_t radix) {
  Parsed p = parse_number(text, end, radix, 0xFFFFFFFFull, 0xFFFFFFFFull);
  if (p.overflow) return UINT32_MAX;
  uint32_t value = static_cast<uint32_t>(p.magnitude);
  return p.negative ? 0u - value : value;
}

int32_t VQStrToIW(const char16_t* text) { return VQStrToLW(text, nullptr, 10); }

char16_t* VQLToStrW(int32_t value, char16_t* buffer, int32_t radix) {
  if (!buffer) return nullptr;
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  bool negative = radix == 10 && value < 0;
  uint32_t rest = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char16_t reversed[32];
  size_t n = 0;
  do {
    reversed[n++] = kDigits[rest % static_cast<uint32_t>(radix)];
    rest /= static_cast<uint32_t>(radix);
  } while (rest != 0);
  char16_t* out = buffer;
  if (negative) *out++ = u'-';
  while (n > 0) *out++ = reversed[--n];
  *out = 0;
  return buffer;
}

size_t VQUnicodeToAnsi(char* destination, const char16_t* source, size_t size) {
  const char16_t* s = source ? source : kEmptyWide;
  size_t written = 0;
  size_t result = 0;
  for (size_t i = 0; s[i] != 0; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) {
        result = SIZE_MAX;
        break;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      result = SIZE_MAX;
      break;
    }
    unsigned char bytes[4];
    size_t n = encode_utf8(c, bytes);
    if (destination) {
      if (n > size - written) break;
      for (size_t k = 0; k < n; ++k) destination[written + k] = static_cast<char>(bytes[k]);
    }
    written += n;
  }
  // Terminated whenever there is room, also when the text was cut, so that what was
  // written is always a usable text.
  if (destination && written < size) destination[written] = 0;
  return result == SIZE_MAX ? SIZE_MAX : written;
}

size_t VQAnsiToUnicode(char16_t* destination, const char* source, size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(source ? source : kEmptyNarrow);
  size_t written = 0;
  for (size_t i = 0; s[i] != 0;) {
    size_t length = 0;
    uint32_t c = decode_utf8(s + i, length);
    size_t units = c >= 0x10000 ? 2 : 1;
    if (destination) {
      if (units > size - written) break;
      if (units == 2) {
        destination[written] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        destination[written + 1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        destination[written] = static_cast<char16_t>(c);
      }
    }
    written += units;
    i += length;
  }
  if (destination && written < size) destination[written] = 0;
  return written;
}
