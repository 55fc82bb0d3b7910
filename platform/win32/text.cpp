#include "platform/win32/text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/win32/api_barrier.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

bool is_utf8_code_page(UINT code_page) {
  return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_UTF8;
}

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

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

// What both conversions answer once the text is converted: its length in units of the
// destination, with the text written to `dest` unless `capacity` is 0 (a size query).
template <class Unit>
int deliver(const std::basic_string<Unit>& out, Unit* dest, int capacity) {
  if (out.size() > INT_MAX) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
  }
  if (capacity == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(capacity)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dest, out.data(), out.size() * sizeof(Unit));
  return static_cast<int>(out.size());
}

// CharUpperW and CharLowerW: one character carried in the pointer, or a text in place.
LPWSTR map_text(LPWSTR text, WCHAR (*map)(WCHAR)) {
  if (is_char_argument(text)) return char_argument(map(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(text))));
  for (WCHAR* p = text; *p; ++p) *p = map(*p);
  return text;
}

// CharUpperBuffW and CharLowerBuffW.
DWORD map_units(LPWSTR text, DWORD length, WCHAR (*map)(WCHAR)) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = map(text[i]);
  return length;
}

}  // namespace

}  // namespace vqwin

using vqwin::is_utf8_code_page;

UINT GetACP() { return CP_UTF8; }
UINT GetOEMCP() { return CP_UTF8; }

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes, LPWSTR dest,
                        int dest_units) {
  return vqwin::api_barrier(0, [&]() -> int {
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
    return vqwin::deliver(vqwin::to_utf16(in), dest, dest_units);
  });
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_units, LPSTR dest,
                        int dest_bytes, LPCSTR default_char, BOOL* used_default_char) {
  return vqwin::api_barrier(0, [&]() -> int {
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
    return vqwin::deliver(*out, dest, dest_bytes);
  });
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

LPWSTR CharUpperW(LPWSTR text) { return vqwin::map_text(text, vqwin::upper_unit); }

LPWSTR CharLowerW(LPWSTR text) { return vqwin::map_text(text, vqwin::lower_unit); }

DWORD CharUpperBuffW(LPWSTR text, DWORD length) { return vqwin::map_units(text, length, vqwin::upper_unit); }

DWORD CharLowerBuffW(LPWSTR text, DWORD length) { return vqwin::map_units(text, length, vqwin::lower_unit); }

namespace {

// The text an argument pair names; false for a null text with a non-zero length.
bool compare_argument(LPCWSTR text, int length, std::u16string_view& out) {
  if (!text) {
    out = {};
    return length == 0;
  }
  out = length < 0 ? vqwin::wide_view(text) : std::u16string_view(text, static_cast<size_t>(length));
  return true;
}

int to_cstr(int sign) { return sign < 0 ? CSTR_LESS_THAN : sign > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL; }

}  // namespace

int CompareStringW(LCID locale, DWORD flags, LPCWSTR text1, int length1, LPCWSTR text2, int length2) {
  return vqwin::api_barrier(0, [&]() -> int {
    std::u16string_view a;
    std::u16string_view b;
    if (!compare_argument(text1, length1, a) || !compare_argument(text2, length2, b)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (flags & ~NORM_IGNORECASE) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
      WCHAR x = vqwin::upper_unit(a[i]);
      WCHAR y = vqwin::upper_unit(b[i]);
      if (x != y) return to_cstr(x < y ? -1 : 1);
    }
    if (a.size() != b.size()) return to_cstr(a.size() < b.size() ? -1 : 1);
    if (flags & NORM_IGNORECASE) return CSTR_EQUAL;
    for (size_t i = 0; i < common; ++i) {
      if (a[i] == b[i]) continue;
      // Equal under the mapping: the unit the mapping changes is the lower-case one.
      bool a_lower = vqwin::upper_unit(a[i]) != a[i];
      bool b_lower = vqwin::upper_unit(b[i]) != b[i];
      if (a_lower != b_lower) return to_cstr(a_lower ? -1 : 1);
      return to_cstr(a[i] < b[i] ? -1 : 1);
    }
    return CSTR_EQUAL;
  });
}
