/*
 * Implements the trims, case mappings and comparisons of text.h on UTF-16 units. The plain forms
 * run on two small ASCII folding functions, while the Ansi forms hand the text to the Windows API
 * by length, so no terminator is needed. The functions keep no state and return new strings or
 * numbers.
 */
#include "platform/vcl/rtl/text.h"

#include <algorithm>
#include <climits>

#include "platform/win32/text.h"

namespace vcl {
namespace {

// Covers all control characters, NUL included; a no-break space (U+00A0) is not blank.
bool IsBlank(char16_t c) { return c <= u' '; }

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

template <class Map>
String MapEach(std::u16string_view text, Map map) {
  String out(text);
  for (char16_t& c : out) c = map(c);
  return out;
}

// CompareStringW's lengths are ints; a longer text compares by its first 2^31 - 1
// units, which no caller reaches.
int Length(std::u16string_view text) { return static_cast<int>(std::min<size_t>(text.size(), INT_MAX)); }

// CompareStringW answers 1, 2 or 3 for less, equal and greater; taking away CSTR_EQUAL, which is
// 2, gives -1, 0 or 1.
int Compare(DWORD flags, std::u16string_view a, std::u16string_view b) {
  // Nothing here can fail: both texts are given and the flags are known.
  return CompareStringW(LOCALE_USER_DEFAULT, flags, a.data(), Length(a), b.data(), Length(b)) - CSTR_EQUAL;
}

}  // namespace

String Trim(std::u16string_view text) { return TrimLeft(TrimRight(text)); }

String TrimLeft(std::u16string_view text) {
  auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
  return String(first, text.end());
}

String TrimRight(std::u16string_view text) {
  auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank);
  // base() points just past the last unit that is not blank. In a text of blanks it is the
  // beginning, so the result is empty.
  return String(text.begin(), last.base());
}

String UpperCase(std::u16string_view text) { return MapEach(text, AsciiUpper); }

String LowerCase(std::u16string_view text) { return MapEach(text, AsciiLower); }

// Folding to upper case decides the order against the signs between the two alphabets: "a" counts
// as "A" (0x41) and so comes before "_" (0x5F).
int CompareText(std::u16string_view a, std::u16string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    char16_t x = AsciiUpper(a[i]);
    char16_t y = AsciiUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common part is equal the shorter text comes first: "ab" against "ABC" gives -1.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool SameText(std::u16string_view a, std::u16string_view b) { return CompareText(a, b) == 0; }

String AnsiUpperCase(std::u16string_view text) {
  String out(text);
  // Changes the copy in place, unit by unit, so its length stays the same.
  CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

String AnsiLowerCase(std::u16string_view text) {
  String out(text);
  CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

int AnsiCompareStr(std::u16string_view a, std::u16string_view b) { return Compare(0, a, b); }

int AnsiCompareText(std::u16string_view a, std::u16string_view b) { return Compare(NORM_IGNORECASE, a, b); }

bool AnsiSameText(std::u16string_view a, std::u16string_view b) { return AnsiCompareText(a, b) == 0; }

}  // namespace vcl
