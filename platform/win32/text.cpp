#include "platform/win32/text.h"

#include <locale.h>
#include <wctype.h>

#include <climits>
#include <cstring>
#include <new>
#include <optional>

#include "platform/win32/utf.h"

namespace vqwin {
namespace {

bool is_utf8_code_page(UINT code_page) {
  return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_UTF8;
}

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// RFC 3629: the sequences that to_utf16 decodes without substituting U+FFFD.
bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      c = b & 0x07;
    } else {
      return false;  // a stray continuation byte, C0/C1 (always overlong) or F5..FF
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || is_surrogate(c)) return false;
    i += len;
  }
  return true;
}

// The private locale that case mapping uses, so that the process locale (which the
// host may set to anything) never changes the result. Null when C.UTF-8 is missing:
// then only ASCII is mapped.
locale_t case_locale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}

template <typename Map>
WCHAR map_unit(WCHAR c, Map map) {
  if (is_surrogate(c)) return c;
  locale_t locale = case_locale();
  if (!locale) return c;
  wint_t r = map(static_cast<wint_t>(c), locale);
  // Keep the unit when the mapping leaves the BMP or lands on a surrogate value.
  if (r > 0xFFFF || is_surrogate(r)) return c;
  return static_cast<WCHAR>(r);
}

bool is_char_argument(const WCHAR* text) { return (reinterpret_cast<uintptr_t>(text) >> 16) == 0; }

WCHAR* char_argument(WCHAR c) { return reinterpret_cast<WCHAR*>(static_cast<uintptr_t>(c)); }

// Simple BMP case mapping of one UTF-16 unit; surrogates map to themselves.
WCHAR upper_unit(WCHAR c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c;
  return map_unit(c, towupper_l);
}

WCHAR lower_unit(WCHAR c) {
  if (c < 0x80) return ascii_lower(c);
  return map_unit(c, towlower_l);
}

}  // namespace

std::string to_utf8_replacing(std::u16string_view text) {
  if (std::optional<std::string> strict = to_utf8(text)) return *std::move(strict);
  std::u16string mended(text);
  for (size_t i = 0; i < mended.size(); ++i) {
    char16_t c = mended[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < mended.size() && mended[i + 1] >= 0xDC00 &&
        mended[i + 1] <= 0xDFFF) {
      ++i;  // a proper pair
    } else if (is_surrogate(c)) {
      mended[i] = u'\uFFFD';
    }
  }
  return *to_utf8(mended);
}

}  // namespace vqwin

using vqwin::is_utf8_code_page;

UINT GetACP() { return CP_UTF8; }
UINT GetOEMCP() { return CP_UTF8; }

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes, LPWSTR dest,
                        int dest_units) {
  try {
    if (!source || source_bytes == 0 || dest_units < 0 || (dest_units > 0 && !dest) ||
        !is_utf8_code_page(code_page)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (flags & ~MB_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    size_t length = source_bytes < 0 ? std::strlen(source) + 1 : static_cast<size_t>(source_bytes);
    std::string_view in(source, length);
    if ((flags & MB_ERR_INVALID_CHARS) && !vqwin::is_valid_utf8(in)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    std::u16string out = vqwin::to_utf16(in);
    if (out.size() > INT_MAX) {
      SetLastError(ERROR_ARITHMETIC_OVERFLOW);
      return 0;
    }
    if (dest_units == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(dest_units)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(dest, out.data(), out.size() * sizeof(WCHAR));
    return static_cast<int>(out.size());
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return 0;
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_units, LPSTR dest,
                        int dest_bytes, LPCSTR default_char, BOOL* used_default_char) {
  try {
    if (!source || source_units == 0 || dest_bytes < 0 || (dest_bytes > 0 && !dest) ||
        !is_utf8_code_page(code_page) || default_char || used_default_char) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (flags & ~WC_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    size_t length = source_units < 0 ? vqwin::wide_length(source) + 1 : static_cast<size_t>(source_units);
    std::u16string_view in(source, length);
    std::optional<std::string> out = vqwin::to_utf8(in);
    if (!out) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      out = vqwin::to_utf8_replacing(in);
    }
    if (out->size() > INT_MAX) {
      SetLastError(ERROR_ARITHMETIC_OVERFLOW);
      return 0;
    }
    if (dest_bytes == 0) return static_cast<int>(out->size());
    if (out->size() > static_cast<size_t>(dest_bytes)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(dest, out->data(), out->size());
    return static_cast<int>(out->size());
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return 0;
}

int lstrlenW(LPCWSTR text) {
  if (!text) return 0;
  size_t n = vqwin::wide_length(text);
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

namespace {

template <typename Fold>
int compare_units(LPCWSTR a, LPCWSTR b, Fold fold) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    WCHAR x = fold(*a);
    WCHAR y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  return compare_units(a, b, [](WCHAR c) { return c; });
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return compare_units(a, b, vqwin::lower_unit); }

LPWSTR CharUpperW(LPWSTR text) {
  if (vqwin::is_char_argument(text)) {
    return vqwin::char_argument(vqwin::upper_unit(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(text))));
  }
  for (WCHAR* p = text; *p; ++p) *p = vqwin::upper_unit(*p);
  return text;
}

LPWSTR CharLowerW(LPWSTR text) {
  if (vqwin::is_char_argument(text)) {
    return vqwin::char_argument(vqwin::lower_unit(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(text))));
  }
  for (WCHAR* p = text; *p; ++p) *p = vqwin::lower_unit(*p);
  return text;
}

DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = vqwin::upper_unit(text[i]);
  return length;
}

DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = vqwin::lower_unit(text[i]);
  return length;
}
